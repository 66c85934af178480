/*
 * Gives the wizard core Qt pages: the constructor hands the core its parts from the dependencies
 * and this object as the page provider. The core then calls back the three Show methods, each of
 * which runs one modal page and turns its exec() result into a PageOutcome.
 */
#include "ui/update_app.h"

#include "ui/page_appearance.h"
#include "ui/progress_page.h"
#include "ui/start_page.h"
#include "ui/welcome_page.h"

namespace qv {

// Members are initialized in declaration order, so paths_ and sound_ are set before wizard_ is
// built.
UpdateApp::UpdateApp(const UpdateAppDependencies& dependencies)
    : paths_(dependencies.paths),
      sound_(dependencies.sound),
      wizard_(WizardParts{.bus = dependencies.bus,
                          .mutexes = dependencies.mutexes,
                          .clock = dependencies.clock,
                          .random = dependencies.random,
                          .dialogs = dependencies.dialogs,
                          .run = dependencies.run,
                          .timings = dependencies.timings,
                          .device_rules = dependencies.device_rules,
                          .options = dependencies.options,
                          .stop_requests = dependencies.stop_requests,
                          .catch_stop_requests = dependencies.catch_stop_requests},
              *this) {
  EnsureUiResources();
}

PageOutcome UpdateApp::ShowWelcomePage(const std::string& information_text) {
  WelcomePage page(information_text);
  return static_cast<PageOutcome>(page.exec());
}

PageOutcome UpdateApp::ShowStartPage() {
  StartPage page(wizard_);
  return static_cast<PageOutcome>(page.exec());
}

PageOutcome UpdateApp::ShowProgressPage() {
  // Destroyed (its worker joined) before the next page is created.
  ProgressPage page(wizard_.context(), sound_);
  const auto outcome = static_cast<PageOutcome>(page.exec());
  // A declined re-install outranks however the page closed, so the core ends with status 1.
  return page.run_declined() ? kPageDeclined : outcome;
}

}  // namespace qv
