#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "device/hid_link.h"
#include "package/package_store.h"
#include "platform/clock.h"
#include "platform/device_access_advice.h"
#include "platform/dialogs.h"
#include "platform/random.h"
#include "station/single_slot_station.h"
#include "update/device_poll.h"
#include "update/progress_context.h"
#include "update/update_run.h"

namespace qv {

// The progress page's timer periods.
struct PageTimings {
  // How often a finished run's page checks that the run's end has been handled.
  int done_check_ms = 500;
  // Continuous mode's device poll.
  int poll_ms = static_cast<int>(DevicePoll::kPollIntervalMs);
  // How often a page looks at the requests to stop.
  int stop_check_ms = 100;
};

// How a page ended; the value is the page's dialog result.
enum PageOutcome : int {
  kPageNotShown = -1,  // the toolkit could not show the page
  kPageEnded = 0,      // Cancel, Quit, Escape or the close box
  kPageNext = 1,       // Next, or Start with a device taken
  kPageHandOver = 2,   // a new progress page is to run
  kPageDeclined = 3,   // the user declined to re-install the same version
  kPageStopped = 4,    // a request to stop (SIGINT, SIGTERM, SIGHUP) ended the page after its run
  kPageAborted = 5,    // a second request aborted the page's run
};

// Everything the pages share for one program run. Used on the user-interface thread, except
// the station, the store and the dialogs, which a progress page's worker uses during its run.
struct WizardContext {
  HidLink& link;  // Start's discovery, the poll and Other device
  station::SingleSlotStation& station;  // the runs, their units, records and locks
  PackageStore& store;
  Dialogs& dialogs;
  Clock& clock;
  Random& random;
  RunFunction run;
  PageTimings timings = {};
  DevicePoll poll = DevicePoll();  // continuous mode's memory, shared by every progress page
  int32_t continuous_mode = 0;  // set only by the start page's checkbox
  // Where the udev rule is looked for when a device is attached but may not be opened.
  DeviceRuleLookup device_rules = {};
  // Requests to stop, counted: the first ends the wizard once the run in progress has ended, the
  // second aborts that run cleanly. Null: the program takes none (the system's default ends it).
  const std::atomic<uint32_t>* stop_requests = nullptr;
};

}  // namespace qv
