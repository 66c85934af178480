/*
 * Binds the progress page's widgets to a ProgressPresenter. The presenter draws through the
 * ProgressView methods and starts or stops the page's three timers. The page turns timer ticks,
 * button clicks and close requests back into presenter calls. Work from the worker reaches this
 * page's thread through PostToUi, which queues the task and returns, or through SendToUi, which
 * passes it to CallOnObjectThread. The presenter is built in the initializer list but started only
 * at the end of the constructor.
 */
#include "ui/progress_page.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

#include "ui/object_thread_call.h"
#include "ui/page_appearance.h"
#include "ui/page_templates.h"
#include "ui/qt_text.h"
#include "ui_progress_page.h"

namespace qv {

ProgressPage::ProgressPage(WizardContext& context, SoundPlayer& sound)
    : sound_(sound),
      dialogs_(context.dialogs),
      ui_(std::make_unique<Ui::ProgressPage>()),
      presenter_(context, *this, *this) {
  EnsureUiResources();
  ui_->setupUi(this);
  ApplyPageAppearanceOrAbort(*this, ProgressTemplate());
  ui_->progress_bar->setRange(0, 100);
  connect(ui_->quit_button, &QPushButton::clicked, this, [this] { reject(); });
  connect(ui_->other_device_button, &QPushButton::clicked, this,
          [this] { presenter_.OnOtherDevice(); });
  // Begin comes after setupUi and the button connections, since the view methods it can reach use
  // the widgets created above.
  presenter_.Begin();
}

ProgressPage::~ProgressPage() {
  // Only a page destroyed in the middle of its run gets here with the worker going (the wizard
  // ends pages only after their run). The run may still wait for this thread (a status text, a
  // message box), so this thread serves events until the worker has returned.
  while (!presenter_.worker_finished()) {
    // Each pass waits up to 10 ms for events and serves them, so a worker blocked on this thread
    // gets its answer instead of deadlocking against the join below.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  JoinWorker();
}

QString ProgressPage::flash_text() const {
  return ToQString(presenter_.flash_text());
}

// A tick is routed by comparing its id with each QBasicTimer's; an id matching none of them goes
// to QDialog.
void ProgressPage::timerEvent(QTimerEvent* event) {
  if (event->timerId() == done_check_timer_.timerId()) {
    presenter_.OnTimer(PageTimer::kDoneCheck);
  } else if (event->timerId() == poll_timer_.timerId()) {
    presenter_.OnTimer(PageTimer::kPoll);
  } else if (event->timerId() == stop_check_timer_.timerId()) {
    presenter_.OnTimer(PageTimer::kStopCheck);
  } else {
    QDialog::timerEvent(event);
  }
}

void ProgressPage::ShowStatusText(std::string_view text) {
  ui_->status_text->setText(ToQString(text));
}

void ProgressPage::ShowPercent(int percent) {
  ui_->progress_bar->setValue(percent);
}

void ProgressPage::ShowNextDevicePrompt(std::string_view text) {
  ui_->next_device_prompt->setText(ToQString(text));
  FitTextHeight(*ui_->next_device_prompt);
}

void ProgressPage::ShowOtherDevice(bool shown) {
  ui_->other_device_button->setVisible(shown);
}

void ProgressPage::EnableOtherDevice(bool enabled) {
  ui_->other_device_button->setEnabled(enabled);
}

void ProgressPage::EnableQuit(bool enabled) {
  ui_->quit_button->setEnabled(enabled);
}

void ProgressPage::FocusQuit() {
  ui_->quit_button->setFocus();
}

void ProgressPage::FocusOtherDevice() {
  ui_->other_device_button->setFocus();
}

void ProgressPage::PlaySuccessSound() {
  sound_.PlaySuccess();
}

// kStopCheck and any value outside the enum both reach stop_check_timer_ through the return below.
QBasicTimer& ProgressPage::TimerOf(PageTimer timer) {
  switch (timer) {
    case PageTimer::kDoneCheck:
      return done_check_timer_;
    case PageTimer::kPoll:
      return poll_timer_;
    case PageTimer::kStopCheck:
      break;
  }
  return stop_check_timer_;
}

void ProgressPage::StartTimer(PageTimer timer, int interval_ms) {
  // Starting a QBasicTimer that is already running restarts it with the new interval.
  TimerOf(timer).start(interval_ms, this);
}

void ProgressPage::StopTimer(PageTimer timer) {
  TimerOf(timer).stop();
}

void ProgressPage::ShowMessage(std::string_view text) {
  dialogs_.ShowMessage(text);
}

void ProgressPage::End(PageOutcome outcome) {
  // QDialog::done hides the page and makes the outcome's value its result code.
  QDialog::done(outcome);
}

void ProgressPage::PostToUi(Task task) {
  // Queued, so it returns at once; the task runs when this object's thread next serves events.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void ProgressPage::SendToUi(Task task) {
  CallOnObjectThread(this, std::move(task));
}

}  // namespace qv
