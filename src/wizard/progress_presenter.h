#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "station/station_events.h"
#include "wizard/progress_view.h"
#include "wizard/wizard_context.h"
#include "wizard/wizard_threads.h"

namespace qv {

// One progress page's flow, on the user-interface thread: it has the wizard's station run one
// unit on the worker, shows its progress and result, and in continuous mode polls for the next
// device every 200 ms (the DevicePoll rules), or takes one at Other device, and hands over to a
// new page.
//
// States: Running (the worker's run) → Finishing (the run's end shown, the done check's timer
// running) → Finished (Quit enabled) or, in continuous mode, Polling (prompt line, Other device
// enabled and focused, the poll timer running) → Ended (Quit, Escape or the close box) or
// handed over. Ending the page is refused until its run's end has arrived, so the worker never
// outlives the page, the package or a half-written device. Where the program takes requests to
// stop, the first ends the page (and with it the wizard) once the run's end has arrived, and the
// second aborts the run cleanly first.
class ProgressPresenter final {
 public:
  ProgressPresenter(WizardContext& context, ProgressView& view, WizardThreads& threads);
  ~ProgressPresenter();
  ProgressPresenter(const ProgressPresenter&) = delete;
  ProgressPresenter& operator=(const ProgressPresenter&) = delete;

  // The page has opened: the bar at 0, Other device disabled (hidden in normal mode), Quit
  // disabled; the worker starts the run.
  void Begin();
  // A timer of the page has fired.
  void OnTimer(PageTimer timer);
  // The Other device button.
  void OnOtherDevice();
  // Quit, Escape or the close box.
  void OnCloseRequest();

  [[nodiscard]] bool run_done() const { return run_done_; }
  // Meaningful once run_done() is true.
  [[nodiscard]] bool run_succeeded() const { return run_succeeded_; }
  // The user declined to re-install the same version: the program ends with status 1 however
  // the page itself ended.
  [[nodiscard]] bool run_declined() const { return run_declined_; }
  [[nodiscard]] bool polling() const { return polling_; }
  [[nodiscard]] bool done_check_running() const { return done_check_running_; }
  [[nodiscard]] bool ended() const { return ended_; }
  // The device's flash ("Flash:" and its model code), kept and never shown.
  [[nodiscard]] const std::string& flash_text() const { return flash_text_; }
  // The worker has returned from its run (readable from any thread).
  [[nodiscard]] bool worker_finished() const {
    return worker_finished_.load(std::memory_order_acquire);
  }

 private:
  // What the station tells of the run, carried to the user-interface thread: texts are sent
  // (the run goes on once the page shows them), the percent is posted. The run's messages and
  // its question are boxes the run waits for, as the page's own run always did.
  class RunObserver final : public station::StationObserver {
   public:
    explicit RunObserver(ProgressPresenter& page) : page_(page) {}
    void Status(int slot, std::string_view text) override;
    void Percent(int slot, uint32_t percent) override;
    void FlashText(int slot, std::string_view text) override;
    void Message(std::string_view text, std::string_view detail) override;
    void Question(const station::StationQuestion& question) override;
    // The page shows none of the station's other news.
    void SlotAdded(int, const std::string&) override {}
    void SlotRemoved(int) override {}
    void UnitStarted(const station::UnitStart&) override {}
    void Remaining(int, uint32_t) override {}
    void Area(int, std::string_view) override {}
    void UnitFinished(const station::UnitEnd&) override {}
    void Notice(station::NoticeKind, std::string_view) override {}
    void DeviceNotTaken(DiscoveryMiss, const std::string&) override {}
    void Summary(const station::RecordSummary&, bool) override {}

   private:
    ProgressPresenter& page_;
  };

  void RunOnWorker();
  void OnRunFinished(RunResult result);
  void OnDoneCheck();
  void StartPolling();
  void OnPollTick();
  void OnStopCheck();
  void EndPage(PageOutcome outcome);

  WizardContext& context_;
  ProgressView& view_;
  WizardThreads& threads_;
  RunObserver observer_{*this};
  std::optional<HidInterfaceInfo> device_;  // the device the page was opened for
  std::string record_error_;                // why the run's record could not be written
  std::string flash_text_;
  bool run_done_ = false;
  bool run_succeeded_ = false;
  bool run_declined_ = false;
  bool done_check_running_ = false;
  bool polling_ = false;
  bool ended_ = false;
  bool stop_seen_ = false;
  std::atomic<bool> worker_finished_{false};
};

}  // namespace qv
