#include "wizard/wizard_threads.h"

#include <system_error>

#include "platform/console.h"

namespace qv {

bool WizardThreads::RunOnWorker(Task task) {
  JoinWorker();
  try {
    // The requests to stop go to the user-interface thread, which acts on them; none interrupts
    // the worker's waits on the device.
    worker_ = StartThreadWithoutStopRequests(std::move(task));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WizardThreads::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace qv
