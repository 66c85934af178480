/*
 * Maps each UnitResult to the text that records and events carry, maps text back, and sums tallies
 * field by field. ResultFromText tries only the three texts other than "failed", so "failed" and
 * any unknown text both fall through to kFailed.
 */
#include "station/unit_result.h"

namespace qv::station {

const char* ResultText(UnitResult result) {
  switch (result) {
    case UnitResult::kUpdated:
      return "updated";
    case UnitResult::kDeclined:
      return "declined";
    case UnitResult::kInterrupted:
      return "interrupted";
    case UnitResult::kFailed:
      // kFailed shares the return below with any value outside the enum.
      break;
  }
  return "failed";
}

UnitResult ResultFromText(std::string_view text) {
  for (UnitResult result : {UnitResult::kUpdated, UnitResult::kDeclined,
                            UnitResult::kInterrupted}) {
    if (text == ResultText(result)) return result;
  }
  return UnitResult::kFailed;
}

UnitCounts& UnitCounts::operator+=(const UnitCounts& other) {
  units += other.units;
  updated += other.updated;
  failed += other.failed;
  declined += other.declined;
  interrupted += other.interrupted;
  retries += other.retries;
  return *this;
}

}  // namespace qv::station
