/*
 * Gives the wizard core Windows dialog pages: the constructor hands the core its system parts, a
 * run that performs RunUpdate, default timings and no rule lookup, with this object as the page
 * provider. Each Show method creates one page, runs it to its end and maps its dialog result
 * through OutcomeOf.
 */
#include "winui/wizard_app.h"

#include "platform/device_access_advice.h"
#include "update/update_run.h"
#include "winui/progress_page.h"
#include "winui/start_page.h"
#include "winui/welcome_page.h"

namespace qv::winui {
namespace {

// A page's dialog result: its PageOutcome, or -1 when the page could not be created.
PageOutcome OutcomeOf(INT_PTR result) {
  // For example, -1 becomes kPageNotShown, while 0 and above are cast unchanged.
  return result < 0 ? kPageNotShown : static_cast<PageOutcome>(result);
}

}  // namespace

// dialogs_ is declared before wizard_, so it exists before the core takes a reference to it.
WizardApp::WizardApp(HINSTANCE instance, HidBus& bus, NamedMutexSystem& mutexes, Clock& clock,
                     Random& random, const WizardOptions& options)
    : instance_(instance),
      wizard_(WizardParts{.bus = bus,
                          .mutexes = mutexes,
                          .clock = clock,
                          .random = random,
                          .dialogs = dialogs_,
                          .run = [](UpdateEnvironment& env,
                                    ProgressContext& progress) { return RunUpdate(env, progress); },
                          .timings = {},
                          .device_rules = {},
                          .options = options},
              *this) {}

PageOutcome WizardApp::ShowWelcomePage(const std::string& information_text) {
  WelcomePage page(instance_, dialogs_, information_text);
  return OutcomeOf(page.Run());
}

PageOutcome WizardApp::ShowStartPage() {
  StartPage page(instance_, dialogs_, wizard_);
  return OutcomeOf(page.Run());
}

PageOutcome WizardApp::ShowProgressPage() {
  // The page is destroyed when this method returns, and its presenter joins the worker, before the
  // core can open the next page.
  ProgressPage page(instance_, dialogs_, wizard_.context());
  const PageOutcome outcome = OutcomeOf(page.Run());
  return page.run_declined() ? kPageDeclined : outcome;
}

}  // namespace qv::winui
