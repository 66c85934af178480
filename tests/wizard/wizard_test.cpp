// The wizard from its package to its exit status, over pages that answer as a person would and a
// progress page whose presenter runs on a fake page: how the last page's end makes the status,
// when the requests to stop start being taken, and the record of --record FILE.
#include "wizard/wizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "fake_progress_page.h"
#include "in_process_mutexes.h"
#include "platform/random.h"
#include "platform/sha256.h"
#include "recording_dialogs.h"
#include "sample_package.h"
#include "scripted_run.h"
#include "sim/sim_bus.h"
#include "station/station_texts.h"
#include "station/unit_record.h"
#include "temp_folder.h"
#include "wizard/progress_presenter.h"

namespace qv {
namespace {

// Next on the welcome page, Start on the start page; each progress page ends as scripted, or,
// with nothing scripted, runs its presenter on a fake page to the end and is quit.
class ScriptedPages final : public WizardPages {
 public:
  PageOutcome ShowWelcomePage(const std::string&) override {
    ++welcomes;
    return kPageNext;
  }
  PageOutcome ShowStartPage() override { return wizard->TakeDevice() ? kPageNext : kPageEnded; }
  PageOutcome ShowProgressPage() override {
    catches_at_progress_pages.push_back(catches);
    if (!outcomes.empty()) {
      const PageOutcome outcome = outcomes.front();
      outcomes.pop_front();
      return outcome;
    }
    test::FakeProgressPage page;
    ProgressPresenter presenter(wizard->context(), page, page);
    presenter.Begin();
    page.DeliverPosted();
    presenter.OnTimer(PageTimer::kDoneCheck);
    presenter.OnCloseRequest();
    return page.outcome.value_or(kPageNotShown);
  }

  Wizard* wizard = nullptr;
  std::deque<PageOutcome> outcomes;
  int welcomes = 0;
  int catches = 0;
  std::vector<int> catches_at_progress_pages;
};

struct WizardRig {
  WizardRig() {
    package = folder.Write("QVUpdate.Bin", test::SamplePackage());
    folder.WriteText("readme.txt", "Sample\r\n");
    (void)bus.Plug();
  }

  int Run(WizardOptions options = {}) {
    Wizard wizard({.bus = bus,
                   .mutexes = mutexes,
                   .clock = clock,
                   .random = random,
                   .dialogs = dialogs,
                   .run = test::ScriptedRun(RunResult::kSucceeded),
                   .timings = {},
                   .device_rules = {},
                   .options = std::move(options),
                   .stop_requests = &stops,
                   .catch_stop_requests = [this] { ++pages.catches; }},
                  pages);
    pages.wizard = &wizard;
    return wizard.Run(PackagePathsIn(folder.path()));
  }

  test::TempFolder folder;
  std::filesystem::path package;
  test::FakeClock clock;
  sim::SimBus bus{clock};
  test::InProcessMutexes mutexes;
  RuntimeRandom random;
  test::RecordingDialogs dialogs;
  std::atomic<uint32_t> stops{0};
  ScriptedPages pages;
};

// The exit status comes from how the last progress page ended; the requests to stop are taken
// once, when the first progress page opens.
TEST(Wizard, TheLastPageMakesTheExitStatus) {
  struct Case {
    std::deque<PageOutcome> outcomes;
    int status;
  };
  const std::vector<Case> cases = {
      {{kPageEnded}, 0},
      {{kPageHandOver, kPageHandOver, kPageEnded}, 0},
      {{kPageDeclined}, 1},
      {{kPageNotShown}, 1},
      {{kPageHandOver, kPageStopped}, 0},
      {{kPageAborted}, 130},
  };
  for (const Case& c : cases) {
    WizardRig rig;
    rig.pages.outcomes = c.outcomes;
    const std::size_t pages = c.outcomes.size();
    EXPECT_EQ(rig.Run(), c.status) << "pages: " << pages;
    EXPECT_EQ(rig.pages.catches_at_progress_pages, std::vector<int>(pages, 1)) << "pages: " << pages;
  }
}

TEST(Wizard, TakesNoStopRequestsBeforeAProgressPage) {
  WizardRig rig;
  rig.bus.Unplug(rig.bus.Devices().front());
  EXPECT_EQ(rig.Run(), 0) << "no device at Start, then Cancel";
  EXPECT_EQ(rig.pages.catches, 0);
}

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Sha256Of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.HexDigest();
}

// --record FILE: the unit's line as the command line writes it, naming the bytes loaded.
TEST(Wizard, RecordsEachRunInTheRecordFile) {
  WizardRig rig;
  const std::filesystem::path record = rig.folder.path() / "units.jsonl";
  ASSERT_EQ(rig.Run({.record_path = record.string(), .updater_version = "9.9 (test)"}), 0);
  const std::vector<std::string> lines = Lines(record);
  ASSERT_EQ(lines.size(), 1u);
  station::UnitRecord r;
  ASSERT_TRUE(station::ParseUnitRecord(lines.front(), r)) << lines.front();
  EXPECT_EQ(r.unit, 1u);
  EXPECT_EQ(r.attempt, 1u);
  EXPECT_EQ(r.result, station::UnitResult::kUpdated);
  EXPECT_EQ(r.device_serial, "SIM1");
  EXPECT_EQ(r.package_file, "QVUpdate.Bin");
  EXPECT_EQ(r.package_sha256, Sha256Of(rig.package));
  EXPECT_EQ(r.updater, "9.9 (test)");
  EXPECT_FALSE(r.session.empty());
}

// Without the option nothing is written; a record that cannot be opened ends the wizard with
// its reason before the first page.
TEST(Wizard, WritesNoFileWithoutARecordAndRefusesOneItCannotOpen) {
  {
    WizardRig rig;
    ASSERT_EQ(rig.Run(), 0);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(rig.folder.path())) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"QVUpdate.Bin", "readme.txt"}));
  }
  WizardRig rig;
  const std::string record = (rig.folder.path() / "no such folder" / "units.jsonl").string();
  EXPECT_EQ(rig.Run({.record_path = record}), 1);
  EXPECT_EQ(rig.pages.welcomes, 0);
  ASSERT_EQ(rig.dialogs.messages().size(), 1u);
  EXPECT_EQ(rig.dialogs.messages().front().rfind(
                std::string(station::text::kCannotOpenRecord) + "\n" + record + ": ", 0),
            0u)
      << rig.dialogs.messages().front();
}

}  // namespace
}  // namespace qv
