// The station of one device at a time that the wizard paces: which unit and attempt a run is,
// by the device's identity and the poll's misses, the session's locks, questions answered from
// inside the observer, and the record.
#include "station/single_slot_station.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/hid_link.h"
#include "device/run_lock.h"
#include "fake_clock.h"
#include "in_process_mutexes.h"
#include "memory_record.h"
#include "package_fixture.h"
#include "recording_observer.h"
#include "sim/sim_bus.h"
#include "station/station_texts.h"
#include "update/update_texts.h"

namespace qv::station {
namespace {

struct SlotRig {
  SlotRig() {
    test::LoadFixture(test::ThreeAreaPackage(), package, clock);
    UnitRecord fields;
    fields.session = "wizard-session";
    fields.package_sha256 = "loaded-bytes";
    station.KeepRecord(record, fields);
  }
  ~SlotRig() { package.Release(); }

  // One run on the device, as a page opened for it asks for it.
  UnitOutcome RunOn(const std::shared_ptr<sim::SimDevice>& device, bool continuous = true) {
    HidLink link(bus, station.mutexes(), clock);
    link.KeepToDevice(DeviceIdentity::Of(FirstEntryOf(device)));
    EXPECT_EQ(link.Discover(), 1u);
    const std::optional<HidInterfaceInfo> taken = link.TakenInterface();
    link.Release();
    return station.Run({.device = taken, .continuous = continuous, .run = {}}, observer);
  }

  HidInterfaceInfo FirstEntryOf(const std::shared_ptr<sim::SimDevice>& device) {
    std::vector<HidInterfaceInfo> entries;
    EXPECT_TRUE(bus.Enumerate(kDeviceVendorId, kDeviceProductId, entries));
    for (const HidInterfaceInfo& entry : entries) {
      if (entry.serial_number == device->serial_number()) return entry;
    }
    ADD_FAILURE() << "device not attached";
    return {};
  }

  // "unit.attempt result" of every recorded run.
  std::vector<std::string> Runs() const {
    std::vector<std::string> runs;
    for (const UnitRecord& r : record.records()) {
      runs.push_back(std::to_string(r.unit) + "." + std::to_string(r.attempt) + " " +
                     ResultText(r.result));
    }
    return runs;
  }

  test::FakeClock clock;
  sim::SimBus bus{clock};
  test::InProcessMutexes mutexes;
  PackageStore package;
  MemoryRecord record;
  test::RecordingObserver observer;
  SingleSlotStation station{bus, mutexes, clock, package};
};

sim::SimDeviceConfig AtPort(const std::string& port, uint32_t fail_report = 0) {
  sim::SimDeviceConfig config;
  config.usb_port = port;
  config.fail_report = fail_report;  // the k-th report of the device's life fails
  return config;
}

// A run that failed is retried as its unit's next attempt while the same device (by identity)
// stays; a device seen missing on two polls in a row, another device, or a run after a success
// starts a new unit.
TEST(SingleSlotStation, AUnitFollowsItsDeviceNotThePage) {
  enum class Step { kRunFirst, kRunSecond, kMissed, kSeen, kSwapFirst };
  struct Case {
    const char* name;
    uint32_t first_fails_at;  // 0: the first device's runs succeed
    std::vector<Step> steps;
    std::vector<std::string> runs;
  };
  using S = Step;
  const std::vector<Case> cases = {
      {"failed, run again on the same device", 40, {S::kRunFirst, S::kRunFirst},
       {"1.1 failed", "1.2 updated"}},
      {"failed, one missed poll, run again", 40, {S::kRunFirst, S::kMissed, S::kSeen, S::kRunFirst},
       {"1.1 failed", "1.2 updated"}},
      {"failed, missed on two polls, back", 40, {S::kRunFirst, S::kMissed, S::kMissed, S::kRunFirst},
       {"1.1 failed", "2.1 updated"}},
      {"failed, then another device", 40, {S::kRunFirst, S::kRunSecond},
       {"1.1 failed", "2.1 updated"}},
      {"failed, swapped in the same socket", 40, {S::kRunFirst, S::kSwapFirst, S::kRunFirst},
       {"1.1 failed", "1.2 updated"}},
      {"updated, then the same device again", 0, {S::kRunFirst, S::kRunFirst},
       {"1.1 updated", "2.1 updated"}},
  };
  for (const Case& c : cases) {
    SlotRig rig;
    std::shared_ptr<sim::SimDevice> first = rig.bus.Plug(AtPort("1-1", c.first_fails_at));
    const std::shared_ptr<sim::SimDevice> second = rig.bus.Plug(AtPort("1-2"));
    for (Step step : c.steps) {
      if (step == S::kRunFirst) (void)rig.RunOn(first);
      if (step == S::kRunSecond) (void)rig.RunOn(second);
      if (step == S::kMissed) rig.station.Sighted(false);
      if (step == S::kSeen) rig.station.Sighted(true);
      // The port is the device: a device swapped into the same socket is the same one.
      if (step == S::kSwapFirst) first = rig.bus.Replace(first, AtPort("1-1"));
    }
    EXPECT_EQ(rig.Runs(), c.runs) << c.name;
  }
}

// Every run is recorded as the command line records it: the session's fields, the device, its
// version before, the result; a record that cannot be written starts no further unit.
TEST(SingleSlotStation, RecordsEveryRunAndStopsStartingUnitsWhenTheRecordFails) {
  SlotRig rig;
  const std::shared_ptr<sim::SimDevice> device = rig.bus.Plug(AtPort("3-4"));
  const UnitOutcome first = rig.RunOn(device);
  EXPECT_TRUE(first.record_error.empty());
  const std::vector<UnitRecord> records = rig.record.records();
  ASSERT_EQ(records.size(), 1u);
  const UnitRecord& r = records.front();
  EXPECT_EQ(r.session, "wizard-session");
  EXPECT_EQ(r.package_sha256, "loaded-bytes");
  EXPECT_EQ(r.device_port, "3-4");
  EXPECT_EQ(r.result, UnitResult::kUpdated);
  EXPECT_EQ(r.message, qv::text::kSuccess);
  EXPECT_FALSE(r.version_before.empty());
  EXPECT_GT(r.reports_sent, 0u);
  EXPECT_TRUE(rig.station.NewUnitAllowed());

  rig.record.fails = true;
  const UnitOutcome second = rig.RunOn(device);
  EXPECT_EQ(second.record_error, "No space left on device");
  EXPECT_FALSE(rig.station.NewUnitAllowed());
}

// Continuous mode holds the run lock and the device mutex from Start to the end: the session's
// own links take the device, another process's link does not, and Stop lets both go.
TEST(SingleSlotStation, TheSessionHoldsTheLocksUntilItStops) {
  SlotRig rig;
  (void)rig.bus.Plug();
  ASSERT_TRUE(rig.station.HoldSessionLocks());
  EXPECT_EQ(rig.mutexes.held(kRunMutexName), 1);
  EXPECT_EQ(rig.mutexes.held(kDeviceMutexName), 1);

  HidLink own(rig.bus, rig.station.mutexes(), rig.clock);
  EXPECT_EQ(own.Discover(), 1u);
  own.Release();
  HidLink other_process(rig.bus, rig.mutexes, rig.clock);
  EXPECT_EQ(other_process.Discover(), 0u);
  EXPECT_EQ(other_process.LastMiss(), DiscoveryMiss::kBusy);

  EXPECT_EQ(rig.station.Run({.device = std::nullopt, .continuous = true, .run = {}}, rig.observer)
                .record.result,
            UnitResult::kUpdated)
      << "a run of the session takes the device it holds";
  EXPECT_EQ(rig.mutexes.held(kDeviceMutexName), 1) << "the run's end leaves the session's hold";

  rig.station.Stop();
  EXPECT_EQ(rig.mutexes.held(kRunMutexName), 0);
  EXPECT_EQ(rig.mutexes.held(kDeviceMutexName), 0);
  EXPECT_EQ(other_process.Discover(), 1u);
  other_process.Release();
}

TEST(SingleSlotStation, HoldsNoLockWhileAnotherProcessHoldsOne) {
  SlotRig rig;
  NamedMutexResult other = rig.mutexes.Create(kRunMutexName);
  ASSERT_EQ(other.status, NamedMutexStatus::kCreated);
  EXPECT_FALSE(rig.station.HoldSessionLocks());
  EXPECT_EQ(rig.mutexes.held(kDeviceMutexName), 0) << "all of them or none";
}

// The wizard's observer answers the re-install question from inside Question, on the run's own
// thread, as its message box returns; the answer decides the run.
TEST(SingleSlotStation, AQuestionAnsweredFromInsideTheObserver) {
  for (const bool yes : {true, false}) {
    SlotRig rig;
    sim::SimDeviceConfig same = AtPort("2-1");
    same.version = {'P', '1', '2', '3', 0, 'S', '4', '5', '6', 0, 'M', '7', '8', '9'};
    const std::shared_ptr<sim::SimDevice> device = rig.bus.Plug(same);
    rig.observer.on_question = [&rig, yes](const StationQuestion& question) {
      EXPECT_TRUE(rig.station.Answer(question.id, yes));
    };
    const UnitOutcome outcome = rig.RunOn(device, false);
    EXPECT_EQ(rig.observer.questions().size(), 1u);
    EXPECT_EQ(outcome.record.result, yes ? UnitResult::kUpdated : UnitResult::kDeclined);
  }
}

// A second stop in the middle of a write: the run ends at once, its device released, and its unit
// recorded as interrupted with the message that asks for it to be updated again.
TEST(SingleSlotStation, AnAbortEndsTheRunCleanly) {
  SlotRig rig;
  const std::shared_ptr<sim::SimDevice> device = rig.bus.Plug(AtPort("5-1"));
  rig.observer.on_percent = [&rig](int, uint32_t percent) {
    if (percent >= 20) rig.station.Abort();
  };
  const UnitOutcome outcome = rig.RunOn(device);
  EXPECT_EQ(outcome.record.result, UnitResult::kInterrupted);
  EXPECT_EQ(outcome.record.message, text::kStoppedByUser);
  EXPECT_FALSE(outcome.area.empty()) << "stopped while writing an area";
  EXPECT_EQ(rig.mutexes.held(kDeviceMutexName), 0) << "the device is released";
  EXPECT_EQ(rig.Runs(), std::vector<std::string>{"1.1 interrupted"});
}

}  // namespace
}  // namespace qv::station
