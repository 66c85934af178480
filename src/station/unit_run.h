#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "device/device_identity.h"
#include "device/report_trace.h"
#include "package/package_store.h"
#include "platform/clock.h"
#include "platform/hid_bus.h"
#include "platform/named_mutex.h"
#include "station/session_locks.h"
#include "station/abort_switch.h"
#include "station/question_board.h"
#include "station/station_events.h"
#include "station/unit_record.h"
#include "update/update_run.h"

namespace qv::station {

// What every run of a session shares. The package is loaded once and only read from then on.
struct StationShared {
  StationObserver& observer;
  QuestionBoard& questions;
  HidBus& bus;
  NamedMutexSystem& mutexes;
  Clock& clock;
  std::function<int64_t()> wall_clock_ms;  // the record's timestamps
  const PackageStore& package;
  bool continuous = false;
  // Several units: each unit's end is drawn as a line of its own that carries its message and
  // area, so a run's messages are not said apart as well.
  bool unit_lines = false;
  std::shared_ptr<ReportTraceSink> trace;  // null without a trace
  RecordSink* record = nullptr;            // null without a record
  UnitRecord record_template;              // the session's and the package's fields
  std::mutex record_mutex;
  // What a run does to its device: RunUpdate unless a test scripts it.
  RunFunction run = {};
  // Advice beyond the run's own messages (a device that never answered on its interface):
  // the station's front ends give it, the wizard shows only what its pages always showed.
  bool advice = true;
};

// Which device, and which run of which unit.
struct UnitTask {
  HidInterfaceInfo device;  // the entry the unit started from
  // What the run keeps to, across the reset; none: the first device discovery takes.
  std::optional<DeviceIdentity> identity;
  std::string label;
  int slot = 0;
  uint64_t unit = 0;
  uint32_t attempt = 1;
};

struct UnitOutcome {
  UnitRecord record;          // the run as recorded (also when no record is kept)
  ReportCounts reports;
  std::string record_error;   // why the record line could not be written, when it could not
  std::string area;           // the area being written when a run that did not
                              // get to its end stopped; empty otherwise
};

// One run of a unit on the calling thread, its record written: the body of a UnitRun, and the
// whole of a run that its owner puts on a thread of its own choosing.
[[nodiscard]] UnitOutcome RunUnit(StationShared& shared, const UnitTask& task,
                                  AbortSwitch& abort);

// One run on one device, on a thread of its own (which never takes the stop signals), with its
// own link and its own abort switch: a device that fails or is pulled out touches no other.
class UnitRun {
 public:
  UnitRun(StationShared& shared, UnitTask task);
  ~UnitRun();
  UnitRun(const UnitRun&) = delete;
  UnitRun& operator=(const UnitRun&) = delete;

  [[nodiscard]] bool finished() const { return finished_.load(); }
  // Ends the run at once along its failure path (a question it waits on is answered No); it
  // is recorded as interrupted.
  void Abort();
  // Waits for the thread; the outcome once it has ended.
  [[nodiscard]] const UnitOutcome& Join();
  [[nodiscard]] const UnitTask& task() const { return task_; }

 private:

  StationShared& shared_;
  UnitTask task_;
  AbortSwitch abort_;
  UnitOutcome outcome_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace qv::station
