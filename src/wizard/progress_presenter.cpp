#include "wizard/progress_presenter.h"

#include "station/station_texts.h"
#include "update/update_texts.h"
#include "wizard/no_device_message.h"

namespace qv {

ProgressPresenter::ProgressPresenter(WizardContext& context, ProgressView& view,
                                     WizardThreads& threads)
    : context_(context), view_(view), threads_(threads) {}

ProgressPresenter::~ProgressPresenter() {
  threads_.JoinWorker();
}

void ProgressPresenter::Begin() {
  view_.ShowPercent(0);
  view_.EnableOtherDevice(false);
  view_.ShowOtherDevice(context_.continuous_mode == 1);
  view_.EnableQuit(false);
  if (context_.stop_requests != nullptr) {
    view_.StartTimer(PageTimer::kStopCheck, context_.timings.stop_check_ms);
  }
  // The run takes the device again on a link of its own, kept to this device.
  device_ = context_.link.TakenInterface();
  context_.link.Release();
  if (!threads_.RunOnWorker([this] { RunOnWorker(); })) {
    // No thread, no run: the page goes on as after a failed run, so Quit (and in continuous
    // mode the poll) still lead on.
    worker_finished_.store(true, std::memory_order_release);
    OnRunFinished(RunResult::kFailed);
  }
}

namespace {

RunResult RunResultOf(station::UnitResult result) {
  switch (result) {
    case station::UnitResult::kUpdated:
      return RunResult::kSucceeded;
    case station::UnitResult::kDeclined:
      return RunResult::kDeclined;
    default:
      return RunResult::kFailed;
  }
}

}  // namespace

// Worker thread.
void ProgressPresenter::RunOnWorker() {
  const station::UnitOutcome outcome = context_.station.Run(
      {.device = device_, .continuous = context_.continuous_mode == 1, .run = context_.run},
      observer_);
  const RunResult result = RunResultOf(outcome.record.result);
  record_error_ = outcome.record_error;
  if (result == RunResult::kSucceeded) {
    // The run's own steps fill the bar when the areas fill the package; a package with less
    // than 1 KiB after its header, or with data outside its areas, leaves it short of full.
    threads_.PostToUi([this] { view_.ShowPercent(100); });
  }
  worker_finished_.store(true, std::memory_order_release);
  // The worker's last act; everything it posted before arrives first.
  threads_.PostToUi([this, result] { OnRunFinished(result); });
}

void ProgressPresenter::RunObserver::Status(int, std::string_view text) {
  page_.threads_.SendToUi([this, text] { page_.view_.ShowStatusText(text); });
}

void ProgressPresenter::RunObserver::Percent(int, uint32_t percent) {
  const int shown = static_cast<int>(percent > 100 ? 100 : percent);
  page_.threads_.PostToUi([this, shown] { page_.view_.ShowPercent(shown); });
}

void ProgressPresenter::RunObserver::FlashText(int, std::string_view text) {
  page_.threads_.SendToUi([this, text] { page_.flash_text_ = std::string(text); });
}

// The detail (the area being written) is the station's; the box says what the run says. After an
// abort no box holds the run up: the wizard ends, and its end says why.
void ProgressPresenter::RunObserver::Message(std::string_view text, std::string_view) {
  if (page_.context_.station.aborted()) return;
  page_.context_.dialogs.ShowMessage(text);
}

void ProgressPresenter::RunObserver::Question(const station::StationQuestion& question) {
  page_.context_.station.Answer(question.id, page_.context_.dialogs.AskYesNo(question.text));
}

void ProgressPresenter::OnRunFinished(RunResult result) {
  if (run_done_) return;
  threads_.JoinWorker();
  run_done_ = true;
  if (result == RunResult::kDeclined) {
    // The run has released the device; the program ends with status 1 at once.
    run_declined_ = true;
    EndPage(kPageDeclined);
    return;
  }
  run_succeeded_ = result == RunResult::kSucceeded;
  if (run_succeeded_) {
    // The sound starts while the status line already reads the success.
    view_.ShowStatusText(text::kSuccess);
    view_.PlaySuccessSound();
  } else {
    view_.ShowStatusText(text::kFailure);
  }
  if (!record_error_.empty()) {
    view_.ShowMessage(std::string(station::text::kCannotWriteRecord) + "\n" + record_error_ +
                      "\n" + station::text::kRecordStopsStation);
  }
  done_check_running_ = true;
  view_.StartTimer(PageTimer::kDoneCheck, context_.timings.done_check_ms);
}

void ProgressPresenter::OnTimer(PageTimer timer) {
  if (timer == PageTimer::kDoneCheck) OnDoneCheck();
  if (timer == PageTimer::kPoll) OnPollTick();
  if (timer == PageTimer::kStopCheck) OnStopCheck();
}

// The station's stop handling: the first request answers open questions No and lets the run
// end by itself, the second aborts it (the device released, the unit recorded as interrupted).
// A page whose run has ended then ends at once, and no further device is started.
void ProgressPresenter::OnStopCheck() {
  if (ended_ || context_.stop_requests == nullptr) return;
  const uint32_t stops = context_.stop_requests->load();
  if (stops == 0) return;
  if (!stop_seen_) {
    stop_seen_ = true;
    context_.station.CloseQuestions();
  }
  if (run_done_) {
    EndPage(context_.station.aborted() ? kPageAborted : kPageStopped);
    return;
  }
  if (stops >= 2 && !context_.station.aborted()) context_.station.Abort();
}

void ProgressPresenter::OnDoneCheck() {
  if (ended_ || !run_done_ || !done_check_running_) return;
  done_check_running_ = false;
  view_.StopTimer(PageTimer::kDoneCheck);
  view_.EnableQuit(true);
  if (context_.continuous_mode != 1 || !context_.station.NewUnitAllowed()) {
    // Quit is the only way on: Return or space ends the wizard without a Tab first.
    view_.FocusQuit();
    return;
  }
  StartPolling();
}

void ProgressPresenter::StartPolling() {
  context_.poll.RunFinished(run_succeeded_);
  view_.ShowNextDevicePrompt(text::kNextDevicePrompt);
  view_.EnableOtherDevice(true);
  view_.FocusOtherDevice();
  polling_ = true;
  view_.StartTimer(PageTimer::kPoll, context_.timings.poll_ms);
}

void ProgressPresenter::OnPollTick() {
  if (ended_ || !polling_) return;
  const bool found = context_.link.Discover() != 0;
  context_.station.Sighted(found);
  const DevicePoll::Action action = context_.poll.OnPoll(found);
  if (action == DevicePoll::Action::kRelease) context_.link.Release();
  if (action == DevicePoll::Action::kStartRun) EndPage(kPageHandOver);
}

void ProgressPresenter::OnOtherDevice() {
  if (ended_ || !polling_) return;
  if (context_.link.Discover() != 0) {
    // The poll's memory stays as it is: a run started here is no sighting of the poll's.
    EndPage(kPageHandOver);
    return;
  }
  // The poll goes on while the message is open.
  view_.ShowMessage(NoDeviceMessage(context_.link, context_.device_rules));
}

void ProgressPresenter::OnCloseRequest() {
  if (ended_ || !run_done_) return;
  EndPage(kPageEnded);
}

void ProgressPresenter::EndPage(PageOutcome outcome) {
  if (ended_) return;
  ended_ = true;
  polling_ = false;
  done_check_running_ = false;
  view_.StopTimer(PageTimer::kDoneCheck);
  view_.StopTimer(PageTimer::kPoll);
  if (context_.stop_requests != nullptr) view_.StopTimer(PageTimer::kStopCheck);
  view_.End(outcome);
}

}  // namespace qv
