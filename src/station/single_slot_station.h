#pragma once

#include <cstdint>
#include <optional>

#include "device/device_identity.h"
#include "package/package_store.h"
#include "platform/clock.h"
#include "platform/hid_bus.h"
#include "platform/named_mutex.h"
#include "station/abort_switch.h"
#include "station/question_board.h"
#include "station/session_locks.h"
#include "station/station_events.h"
#include "station/unit_record.h"
#include "station/unit_run.h"
#include "update/update_run.h"

namespace qv::station {

// One run that the owner asks for.
struct SlotRun {
  std::optional<HidInterfaceInfo> device;  // the device to run; none: the first one found
  bool continuous = false;                 // no over command, as in continuous mode
  RunFunction run = {};                    // empty: RunUpdate
};

// A station of one device at a time whose owner says when a device runs: the wizard, whose
// pages take the device (Start, the poll, Other device) and draw what happens. The rest is the
// station's, as for the command line: the run keeps to its device's identity across the reset;
// a unit whose run failed is run again as its next attempt while its device stays (by identity)
// and becomes a new unit once the device was missed on two polls in a row; in continuous mode
// the run lock and the device mutex are held for the session, so no other updater process
// takes a device between two runs; every run is recorded with the session's fields, and a
// record that cannot be written starts no further unit.
class SingleSlotStation {
 public:
  SingleSlotStation(HidBus& bus, NamedMutexSystem& mutexes, Clock& clock,
                    const PackageStore& package);
  SingleSlotStation(const SingleSlotStation&) = delete;
  SingleSlotStation& operator=(const SingleSlotStation&) = delete;

  // Every run from now on is appended to `record`, with the session's fields of `fields`.
  void KeepRecord(RecordSink& record, UnitRecord fields);
  // The mutexes the owner's own link works through: the session's locks are its too.
  [[nodiscard]] NamedMutexSystem& mutexes() { return mutexes_; }
  // The run lock and the device mutex, until ReleaseSessionLocks or Stop. False when another
  // process holds one (then the runs take them one by one, as they do outside a session).
  bool HoldSessionLocks();
  void ReleaseSessionLocks() { mutexes_.Release(); }

  // One poll of the bus: whether it found a device.
  void Sighted(bool found);
  // One run, on the calling thread; its events and questions go to `observer`, which answers a
  // question through Answer (at once, if it likes).
  [[nodiscard]] UnitOutcome Run(const SlotRun& request, StationObserver& observer);
  bool Answer(uint64_t question, bool yes) { return questions_.Answer(question, yes); }
  // False once the record could not be written.
  [[nodiscard]] bool NewUnitAllowed() const { return !record_failed_; }
  // A first stop: every open and later question is answered No.
  void CloseQuestions() { questions_.Close(); }
  // A second stop: the run in progress ends at once along its failure path, its device released
  // and its unit recorded as interrupted.
  void Abort();
  [[nodiscard]] bool aborted() const { return abort_.thrown(); }
  // The session's end: every later question is answered No, and the locks are given up.
  void Stop();

  [[nodiscard]] uint64_t units() const { return units_; }

 private:
  HidBus& bus_;
  SessionMutexes mutexes_;
  Clock& clock_;
  const PackageStore& package_;
  QuestionBoard questions_;
  AbortSwitch abort_;  // thrown by a second stop only
  RecordSink* record_ = nullptr;
  UnitRecord fields_;
  uint64_t units_ = 0;
  uint64_t unit_ = 0;  // the unit of the last run; 0 once its device has gone
  uint32_t attempts_ = 0;
  bool last_failed_ = false;
  std::optional<DeviceIdentity> last_device_;
  uint32_t missed_ = 0;
  bool record_failed_ = false;
};

}  // namespace qv::station
