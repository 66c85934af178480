#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "device/hid_link.h"
#include "package/package_load.h"
#include "package/package_store.h"
#include "platform/hid_bus.h"
#include "platform/named_mutex.h"
#include "station/record_file.h"
#include "station/single_slot_station.h"
#include "wizard/approved_package.h"
#include "wizard/wizard_context.h"

namespace qv {

// The pages as a toolkit shows them, each modally, one after another; each returns how it
// ended. A progress page builds a ProgressPresenter over the wizard's context and returns
// kPageDeclined when its run was declined, however the page itself ended.
class WizardPages {
 public:
  virtual ~WizardPages() = default;
  // The package's information text, as InformationTextForDisplay gives it, in the text box.
  virtual PageOutcome ShowWelcomePage(const std::string& information_text) = 0;
  // Start calls Wizard::TakeDevice, the checkbox Wizard::SetContinuousMode.
  virtual PageOutcome ShowStartPage() = 0;
  virtual PageOutcome ShowProgressPage() = 0;
};

// What qvupdater's command line adds to the wizard.
struct WizardOptions {
  // The keys the package must be signed with (none: no signature is required).
  SignatureRequirement signature = {};
  // The record every unit is appended to, as `qvupdate flash --record` writes it (empty: the
  // wizard writes nothing to disk).
  std::string record_path = {};
  // The updater's version, as the record names it.
  std::string updater_version = {};
};

// What the wizard is built from; the programs pass the system's, tests pass doubles.
struct WizardParts {
  HidBus& bus;
  NamedMutexSystem& mutexes;
  Clock& clock;
  Random& random;
  Dialogs& dialogs;
  RunFunction run;
  PageTimings timings = {};
  // Where the udev rule is looked for (none: the rule counts as not installed).
  DeviceRuleLookup device_rules = {};
  WizardOptions options = {};
  // The requests to stop, and what starts taking them (when the first progress page opens: until
  // then no device is touched and the system's default action may end the program). Null: the
  // program takes none.
  const std::atomic<uint32_t>* stop_requests = nullptr;
  std::function<void()> catch_stop_requests = {};
};

// The exit status after a second request to stop aborted a run, as the command-line station's.
inline constexpr int kWizardAborted = 130;

// The wizard: owns the package store, the record, the station that runs each page's unit, then
// the device link (so the link goes first at the end and releases any device it still holds).
// Run() loads the package and shows the pages one after another, never one inside another, so
// continuous mode grows nothing per device.
class Wizard {
 public:
  Wizard(const WizardParts& parts, WizardPages& pages);
  ~Wizard();
  Wizard(const Wizard&) = delete;
  Wizard& operator=(const Wizard&) = delete;

  // Runs the whole wizard on the package at `paths`; returns the process exit status: 0, or 1
  // after a package that cannot be loaded or is not approved by a required signature, a record
  // that cannot be opened, a declined re-install or a page that could not be shown, or 130 after
  // a second request to stop aborted a run.
  [[nodiscard]] int Run(const PackagePaths& paths);

  // The start page's Start: discovery; without a device the no-device message. True when a
  // device was taken and the page is to end.
  [[nodiscard]] bool TakeDevice();
  // The start page's checkbox.
  void SetContinuousMode(bool on) { context_.continuous_mode = on ? 1 : 0; }

  [[nodiscard]] WizardContext& context() { return context_; }
  [[nodiscard]] const WizardContext& context() const { return context_; }
  [[nodiscard]] const PackageStore& store() const { return store_; }
  // Progress pages opened so far.
  [[nodiscard]] uint64_t progress_pages() const { return progress_pages_; }

 private:
  [[nodiscard]] int Finish(int status);
  [[nodiscard]] int RunProgressPages();

  // The package loaded, and approved where a signature is required; false after its message.
  // The approving key's id in `signature_key`.
  [[nodiscard]] bool Load(const PackagePaths& paths, PackageSource& source,
                          std::string& signature_key);
  [[nodiscard]] bool OpenRecord(const PackagePaths& paths, const std::string& sha256,
                                const std::string& signature_key);

  WizardPages& pages_;
  WizardOptions options_;
  std::function<void()> catch_stop_requests_;
  PackageStore store_;
  station::RecordFile record_;
  // Its session locks outlast the link, which goes first and releases any device it holds.
  station::SingleSlotStation station_;
  HidLink link_;
  WizardContext context_;
  uint64_t progress_pages_ = 0;
};

}  // namespace qv
