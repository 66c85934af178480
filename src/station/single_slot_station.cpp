/*
 * Runs one device at a time whenever its owner asks, keeping unit numbers, retries and the record
 * across runs. Run compares the last run's outcome and device identity to choose between a retry
 * and a new unit, then hands a one-run StationShared to RunUnit on the calling thread. Sighted
 * counts the missed polls that end a unit, and the session locks go through SessionMutexes.
 */
#include "station/single_slot_station.h"

#include "device/hid_link.h"
#include "device/run_lock.h"
#include "station/station.h"
#include "update/device_poll.h"

namespace qv::station {

SingleSlotStation::SingleSlotStation(HidBus& bus, NamedMutexSystem& mutexes, Clock& clock,
                                     const PackageStore& package)
    : bus_(bus), mutexes_(mutexes), clock_(clock), package_(package) {}

void SingleSlotStation::KeepRecord(RecordSink& record, UnitRecord fields) {
  record_ = &record;
  fields_ = std::move(fields);
}

bool SingleSlotStation::HoldSessionLocks() {
  return !mutexes_.Hold({kRunMutexName, kDeviceMutexName}).has_value();
}

void SingleSlotStation::Sighted(bool found) {
  if (found) {
    missed_ = 0;
    return;
  }
  // Any sighting resets the count, so only misses in a row add up. At kMissesToForget misses unit_
  // becomes 0, and the next Run starts a new unit.
  if (++missed_ >= DevicePoll::kMissesToForget) unit_ = 0;
}

UnitOutcome SingleSlotStation::Run(const SlotRun& request, StationObserver& observer) {
  std::optional<DeviceIdentity> identity;
  if (request.device) identity = DeviceIdentity::Of(*request.device);
  // A retry needs a known unit, a failed last run and the same identity. Two requests without a
  // device both have no identity, so they count as the same.
  const bool retry = unit_ != 0 && last_failed_ && identity == last_device_;
  if (!retry) {
    unit_ = ++units_;
    attempts_ = 0;
  }
  ++attempts_;
  StationShared shared{.observer = observer,
                       .questions = questions_,
                       .bus = bus_,
                       .mutexes = mutexes_,
                       .clock = clock_,
                       .wall_clock_ms = SystemEpochMs,
                       .package = package_,
                       .continuous = request.continuous,
                       .unit_lines = false,
                       .trace = nullptr,
                       .record = record_,
                       .record_template = fields_,
                       .record_mutex = {},
                       .run = request.run,
                       .advice = false};
  const HidInterfaceInfo device = request.device.value_or(HidInterfaceInfo{});
  const UnitTask task{device, identity, request.device ? DeviceLabel(device) : std::string(), 0,
                      unit_, attempts_};
  UnitOutcome outcome = RunUnit(shared, task, abort_);
  const UnitResult result = outcome.record.result;
  // Updated and declined end the unit; any other result makes the next run on this device a retry.
  last_failed_ = result != UnitResult::kUpdated && result != UnitResult::kDeclined;
  last_device_ = identity;
  missed_ = 0;
  if (!outcome.record_error.empty()) record_failed_ = true;
  return outcome;
}

void SingleSlotStation::Abort() {
  abort_.Throw();
  questions_.Wake();
}

void SingleSlotStation::Stop() {
  questions_.Close();
  mutexes_.Release();
}

}  // namespace qv::station
