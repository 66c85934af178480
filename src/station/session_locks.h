#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/named_mutex.h"

namespace qv::station {

// The named mutexes a session holds for its whole length, and the view of the system's mutexes
// that every link of the session works through: a name the session holds is granted to each of
// its links at once, every other name is the system's. A session that holds the run lock and the
// device mutex keeps every other updater process away between its runs and while one resets.
class SessionMutexes final : public NamedMutexSystem {
 public:
  explicit SessionMutexes(NamedMutexSystem& system) : system_(system) {}
  ~SessionMutexes() override = default;
  SessionMutexes(const SessionMutexes&) = delete;
  SessionMutexes& operator=(const SessionMutexes&) = delete;

  // Takes every one of `names` for the session, or none of them: the name another process holds
  // when one could not be taken.
  [[nodiscard]] std::optional<std::string> Hold(const std::set<std::string>& names);
  // Gives up every name the session holds.
  void Release();
  [[nodiscard]] bool Holds(const std::string& name) const;

  [[nodiscard]] NamedMutexResult Create(const std::string& name) override;
  [[nodiscard]] std::optional<LockHolder> Holder(const std::string& name) override {
    return system_.Holder(name);
  }

 private:
  NamedMutexSystem& system_;
  mutable std::mutex mutex_;  // links on several threads ask at once
  std::set<std::string> held_;
  std::vector<std::unique_ptr<NamedMutexHandle>> handles_;
};

}  // namespace qv::station
