/*
 * Fills, once per session, the record fields that every unit's record shares. The values come from
 * the host, the process and the loaded package.
 */
#include "station/session_record.h"

#include <span>

#include "platform/clock.h"
#include "platform/hex_text.h"
#include "platform/host.h"

namespace qv::station {

UnitRecord SessionRecordTemplate(const PackageStore& store, const SessionPackage& package,
                                 const std::string& updater_version) {
  UnitRecord r;
  // Host, process id and the UTC start time, joined by hyphens, name this session.
  r.session = HostName() + "-" + std::to_string(ProcessId()) + "-" + IsoUtc(SystemEpochMs());
  r.station = HostName();
  r.updater = updater_version;
  r.package_file = package.file_name;
  r.package_sha256 = package.sha256;
  r.package_signature_key = package.signature_key;
  r.package_version = HexBytes(std::span(store.version_record).first(kVersionRecordSize));
  return r;
}

}  // namespace qv::station
