#include "wizard/wizard.h"

#include "platform/utf8_path.h"
#include "station/hashing_package_source.h"
#include "station/session_record.h"
#include "station/station_texts.h"
#include "wizard/no_device_message.h"
#include "wizard/readme_text.h"

namespace qv {

Wizard::Wizard(const WizardParts& parts, WizardPages& pages)
    : pages_(pages),
      options_(parts.options),
      catch_stop_requests_(parts.catch_stop_requests),
      station_(parts.bus, parts.mutexes, parts.clock, store_),
      link_(parts.bus, station_.mutexes(), parts.clock),
      context_{.link = link_,
               .station = station_,
               .store = store_,
               .dialogs = parts.dialogs,
               .clock = parts.clock,
               .random = parts.random,
               .run = parts.run,
               .timings = parts.timings,
               .poll = DevicePoll(),
               .continuous_mode = 0,
               .device_rules = parts.device_rules,
               .stop_requests = parts.stop_requests} {}

Wizard::~Wizard() {
  link_.Release();
  station_.Stop();
  store_.Release();
}

int Wizard::Finish(int status) {
  link_.Release();
  station_.Stop();
  store_.Release();
  return status;
}

int Wizard::Run(const PackagePaths& paths) {
  // Loaded before the welcome page is shown: a package that cannot be loaded, or that a
  // required signature does not approve, ends the program after its message, and no page is
  // ever shown.
  FilePackageSource file(paths.package);
  station::HashingPackageSource hashing(file);
  std::string signature_key;
  if (!Load(paths, hashing, signature_key)) return Finish(1);
  if (!options_.record_path.empty() && !OpenRecord(paths, hashing.HexDigest(), signature_key)) {
    return Finish(1);
  }
  const PageOutcome welcome =
      pages_.ShowWelcomePage(InformationTextForDisplay(store_.information_text));
  if (welcome == kPageNotShown) return Finish(1);
  if (welcome != kPageNext) return Finish(0);
  const PageOutcome start = pages_.ShowStartPage();
  if (start == kPageNotShown) return Finish(1);
  if (start != kPageNext) return Finish(0);
  return RunProgressPages();
}

bool Wizard::Load(const PackagePaths& paths, PackageSource& source, std::string& signature_key) {
  Result<std::vector<signature::PublicKey>> keys = RequiredKeys(options_.signature);
  if (!keys) {
    const Failure& failure = keys.failure();
    context_.dialogs.ShowMessage(failure.detail.empty() ? failure.message
                                                        : failure.message + "\n" + failure.detail);
    return false;
  }
  if (keys->empty()) {
    return LoadPackageFrom(store_, source, paths.readme, context_.dialogs, context_.random,
                           context_.clock);
  }
  std::optional<std::string> key = LoadApprovedPackage(
      store_, paths, source, std::move(*keys), context_.dialogs, context_.random, context_.clock);
  if (!key) return false;
  signature_key = std::move(*key);
  return true;
}

// The record is opened before any page: a production line never updates a device it cannot
// record. Every unit's line names the bytes this wizard loaded.
bool Wizard::OpenRecord(const PackagePaths& paths, const std::string& sha256,
                        const std::string& signature_key) {
  if (const Result<> opened = record_.Open(options_.record_path); !opened) {
    context_.dialogs.ShowMessage(std::string(station::text::kCannotOpenRecord) + "\n" +
                                 options_.record_path + ": " + opened.failure().message);
    return false;
  }
  station_.KeepRecord(record_, station::SessionRecordTemplate(
                                   store_, {Utf8FromPath(paths.package.filename()), sha256,
                                            signature_key},
                                   options_.updater_version));
  return true;
}

int Wizard::RunProgressPages() {
  if (catch_stop_requests_) catch_stop_requests_();
  for (;;) {
    // The old page has ended (its worker joined) before the next one is shown.
    ++progress_pages_;
    const PageOutcome outcome = pages_.ShowProgressPage();
    // A declined re-install ends with status 1 however the page came to its end.
    if (outcome == kPageDeclined || outcome == kPageNotShown) return Finish(1);
    // After an abort, as the command-line station ends (an interrupt's status).
    if (outcome == kPageAborted) return Finish(kWizardAborted);
    if (outcome != kPageHandOver) return Finish(0);
  }
}

bool Wizard::TakeDevice() {
  // Continuous mode holds the run lock and the device mutex from here to the wizard's end, so
  // no other updater process takes a device between two pages' runs.
  if (context_.continuous_mode == 1) station_.HoldSessionLocks();
  if (link_.Discover() == 0) {
    station_.ReleaseSessionLocks();
    context_.dialogs.ShowMessage(NoDeviceMessage(link_, context_.device_rules));
    return false;
  }
  return true;
}

}  // namespace qv
