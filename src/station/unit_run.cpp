#include "station/unit_run.h"

#include <chrono>
#include <span>
#include <utility>

#include "device/hid_link.h"
#include "platform/hex_text.h"
#include "platform/random.h"
#include "platform/console.h"
#include "station/station_texts.h"
#include "station/visible_text.h"
#include "update/update_texts.h"

namespace qv::station {
namespace {

// The run's progress, passed on as the slot's events.
class UnitProgress final : public ProgressContext {
 public:
  UnitProgress(StationObserver& observer, int slot) : observer_(observer), slot_(slot) {}
  void SetStatusText(std::string_view text) override { observer_.Status(slot_, text); }
  // Comes before the status text that shows it, so that a line drawn for that status shows the
  // new time.
  void RemainingTimeChanged(uint32_t ms) override { observer_.Remaining(slot_, ms); }
  void PostProgressMessage() override { observer_.Percent(slot_, percent.load()); }
  void SetFlashText(std::string_view text) override { observer_.FlashText(slot_, text); }
  void AreaStarted(std::string_view area) override {
    area_ = area;
    observer_.Area(slot_, area);
  }
  [[nodiscard]] const std::string& area() const { return area_; }

 private:
  StationObserver& observer_;
  int slot_;
  std::string area_;
};

// The run's messages, with the area being written as their detail (said apart only where no
// unit line carries them), and its questions put on the session's board.
class UnitDialogs final : public Dialogs {
 public:
  UnitDialogs(StationShared& shared, const UnitTask& task, const UnitProgress& progress,
              const AbortSwitch& abort)
      : shared_(shared), task_(task), progress_(progress), abort_(abort) {}
  void ShowMessage(std::string_view text) override {
    // Once aborted, whatever fails next fails because of the abort, not because of a cable:
    // the abort is told once, by the run, instead.
    if (abort_.thrown()) return;
    if (!shared_.unit_lines) shared_.observer.Message(text, Detail());
  }
  [[nodiscard]] bool AskYesNo(std::string_view text) override {
    return shared_.questions.Ask(shared_.observer, task_.slot, task_.label, std::string(text),
                                 abort_);
  }

 private:
  // Only one device runs when a run's messages are said apart: the detail is the area.
  std::string Detail() const {
    return progress_.area().empty() ? std::string()
                                    : "while writing the " + progress_.area() + " area";
  }
  StationShared& shared_;
  const UnitTask& task_;
  const UnitProgress& progress_;
  const AbortSwitch& abort_;
};

// Which device was stopped, and where: the area being written, or none yet.
std::string AbortDetail(const HidInterfaceInfo& device, const std::string& area) {
  std::string detail = "device " + DeviceName(device) + ", ";
  detail += area.empty() ? std::string("before any area was written")
                         : "while writing the " + area + " area";
  return detail + "; " + station::text::kUpdateAgain;
}

// A run that got to its end updated the device, even when an abort came after its last report.
UnitResult ResultOf(RunResult run, bool aborted) {
  if (aborted && run != RunResult::kSucceeded) return UnitResult::kInterrupted;
  switch (run) {
    case RunResult::kSucceeded:
      return UnitResult::kUpdated;
    case RunResult::kDeclined:
      return UnitResult::kDeclined;
    case RunResult::kFailed:
      break;
  }
  return UnitResult::kFailed;
}

void WriteRecord(StationShared& shared, UnitOutcome& outcome) {
  if (shared.record == nullptr) return;
  std::lock_guard lock(shared.record_mutex);
  if (const Result<> kept = shared.record->Append(outcome.record); !kept) {
    outcome.record_error =
        kept.failure().message.empty() ? "unknown reason" : kept.failure().message;
  }
}

}  // namespace

UnitRun::UnitRun(StationShared& shared, UnitTask task)
    : shared_(shared), task_(std::move(task)) {
  thread_ = StartThreadWithoutStopRequests([this] {
    outcome_ = RunUnit(shared_, task_, abort_);
    finished_.store(true);
  });
}

UnitRun::~UnitRun() {
  if (thread_.joinable()) {
    Abort();
    thread_.join();
  }
}

void UnitRun::Abort() {
  abort_.Throw();
  shared_.questions.Wake();
}

const UnitOutcome& UnitRun::Join() {
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

UnitOutcome RunUnit(StationShared& shared, const UnitTask& task, AbortSwitch& abort) {
  UnitOutcome outcome;
  // The timestamps come from the wall clock, which may be set back meanwhile; the duration from
  // the station's steady clock, which is not.
  const int64_t started = shared.wall_clock_ms();
  const uint32_t started_tick = shared.clock.TickMs();
  AbortableBus abortable(shared.bus, abort);
  TracedHidBus traced(abortable, shared.trace);
  AbortableClock clock(shared.clock, abort);
  HidLink link(traced, shared.mutexes, clock);
  link.KeepToDevice(task.identity);
  UnitProgress progress(shared.observer, task.slot);
  UnitDialogs dialogs(shared, task, progress, abort);
  RuntimeRandom random;
  QueryAnswer answer;
  RunDevices devices;
  std::string failure_message;
  UpdateEnvironment env{link,   shared.package,  dialogs,  clock,           random,
                        shared.continuous, &answer, &devices, &failure_message};

  shared.observer.Percent(task.slot, 0);
  const RunResult run = shared.run ? shared.run(env, progress) : RunUpdate(env, progress);
  UnitRecord& record = outcome.record;
  record = shared.record_template;
  record.result = ResultOf(run, abort.thrown());
  record.message = failure_message;
  if (run == RunResult::kSucceeded) {
    record.message = qv::text::kSuccess;
    progress.SetStatusText(qv::text::kSuccess);
  } else if (run == RunResult::kDeclined) {
    // No message box said it: the question was answered No.
    record.message = station::text::kDeclinedSameVersion;
  } else if (abort.thrown()) {
    record.message = station::text::kStoppedByUser;
    if (!shared.unit_lines) {
      shared.observer.Message(station::text::kStoppedByUser,
                              AbortDetail(task.device, progress.area()));
    }
  } else if (run == RunResult::kFailed) {
    if (record.message.empty()) record.message = qv::text::kTryAgain;
    // The run's last status, as the progress page leaves it; the reason was said by the run.
    progress.SetStatusText(qv::text::kFailure);
    if (shared.advice && devices.first && !answer.received) {
      // The interface taken never answered: a composite device may speak the protocol on
      // another one.
      shared.observer.Message(
          station::text::UnansweredInterface(VisibleText(devices.first->path)), "");
    }
  }
  const int64_t ended = shared.wall_clock_ms();
  const uint32_t duration_ms = shared.clock.TickMs() - started_tick;  // wraps like the tick
  outcome.reports = traced.counts();
  // Where a run stopped, for one that did not get to its end.
  if (run != RunResult::kSucceeded) outcome.area = progress.area();

  record.unit = task.unit;
  record.attempt = task.attempt;
  record.start = IsoUtc(started);
  record.end = IsoUtc(ended);
  record.device_path = task.device.path;
  record.device_port = task.device.usb_port;
  record.device_serial = task.device.serial_number;
  if (devices.after_reset && devices.after_reset->serial_number != task.device.serial_number) {
    record.serial_after_reset = devices.after_reset->serial_number;
  }
  if (answer.received) {
    record.version_before = HexBytes(std::span(answer.bytes).first(kVersionRecordSize));
    record.flash_id = FlashIdCharacters(answer.bytes).value_or("");
  }
  record.duration_ms = duration_ms;
  record.reports_sent = outcome.reports.sent;
  record.area = outcome.area;
  WriteRecord(shared, outcome);
  return outcome;
}

}  // namespace qv::station
