#include "station/session_locks.h"

namespace qv::station {
namespace {

// What a link of the session gets for a name the session holds: the session's hold stands for
// it, and nothing is given up when the link lets it go.
class SessionHeldHandle final : public NamedMutexHandle {};

}  // namespace

std::optional<std::string> SessionMutexes::Hold(const std::set<std::string>& names) {
  std::vector<std::unique_ptr<NamedMutexHandle>> taken;
  for (const std::string& name : names) {
    if (Holds(name)) continue;
    NamedMutexResult result = system_.Create(name);
    if (result.status == NamedMutexStatus::kAlreadyExists) return name;  // `taken` goes again
    if (result.handle) taken.push_back(std::move(result.handle));
  }
  std::lock_guard lock(mutex_);
  held_.insert(names.begin(), names.end());
  for (auto& handle : taken) handles_.push_back(std::move(handle));
  return std::nullopt;
}

void SessionMutexes::Release() {
  std::lock_guard lock(mutex_);
  held_.clear();
  handles_.clear();
}

bool SessionMutexes::Holds(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return held_.count(name) != 0;
}

NamedMutexResult SessionMutexes::Create(const std::string& name) {
  if (!Holds(name)) return system_.Create(name);
  NamedMutexResult result;
  result.status = NamedMutexStatus::kCreated;
  result.handle = std::make_unique<SessionHeldHandle>();
  return result;
}

}  // namespace qv::station
