#pragma once

#include <cstdint>
#include <string_view>

namespace qv::station {

// How one run of a unit ended. The text form is what the record, the summary and the JSON
// events carry; stored records rely on it.
enum class UnitResult {
  kUpdated,
  kFailed,
  kDeclined,     // the device already ran the package's version and the re-install was declined
  kInterrupted,  // aborted by a second stop
};

[[nodiscard]] const char* ResultText(UnitResult result);
// The result a text names. A text this program never writes (a hand-edited record, say) counts
// as a failure, as it always has in the report.
[[nodiscard]] UnitResult ResultFromText(std::string_view text);

// Units by how their last run ended, and the runs beyond each unit's first (its retries): what
// a station's footer, a summary's breakdown and its totals count.
struct UnitCounts {
  uint64_t units = 0;
  uint64_t updated = 0;
  uint64_t failed = 0;
  uint64_t declined = 0;
  uint64_t interrupted = 0;
  uint64_t retries = 0;

  UnitCounts& operator+=(const UnitCounts& other);
};

}  // namespace qv::station
