#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "station/unit_record.h"

namespace qv::station {

// A record kept in memory that can be made to fail.
class MemoryRecord final : public RecordSink {
 public:
  Result<> Append(const UnitRecord& record) override {
    std::lock_guard lock(mutex_);
    if (fails) return Failure{"No space left on device"};
    records_.push_back(record);
    return {};
  }
  [[nodiscard]] std::vector<UnitRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::atomic<bool> fails{false};

 private:
  mutable std::mutex mutex_;
  std::vector<UnitRecord> records_;
};

}  // namespace qv::station
