#pragma once

#include <string>

#include "package/package_store.h"
#include "station/unit_record.h"

namespace qv::station {

// The package a session flashes, as its record names it.
struct SessionPackage {
  std::string file_name;      // the package file's name, without its folder
  std::string sha256;         // of the bytes loaded, which every unit is written with
  std::string signature_key;  // the key id that approved it; empty without a signature check
};

// The fields every unit record of this session shares: the session (host, process, start), the
// station, the updater's version and the package. `store` holds the loaded package.
[[nodiscard]] UnitRecord SessionRecordTemplate(const PackageStore& store,
                                               const SessionPackage& package,
                                               const std::string& updater_version);

}  // namespace qv::station
