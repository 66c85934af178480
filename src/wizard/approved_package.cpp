/*
 * Collects the keys a package must be signed with, and loads a package only when one of them
 * signed it. The approval reads the signature first, the loader then reads the package through the
 * approval's source, and Finish checks the signature on those bytes, so the order Begin, load,
 * Finish is required.
 */
#include "wizard/approved_package.h"

#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "signature/package_approval.h"
#include "signature/signature_files.h"

namespace qv {
namespace {

std::string Lines(const Failure& failure) {
  // An empty detail gives one line, the message; otherwise the message and the detail are on two
  // lines.
  return failure.detail.empty() ? failure.message : failure.message + "\n" + failure.detail;
}

// The box of a package that is not approved: the package, then why.
void ShowNotApproved(Dialogs& dialogs, const std::filesystem::path& package,
                     const Failure& failure) {
  dialogs.ShowMessage(std::string(kPackageNotApproved) + "\n" + Utf8FromPath(package) + "\n" +
                      Lines(failure));
}

}  // namespace

Result<std::vector<signature::PublicKey>> RequiredKeys(const SignatureRequirement& requirement) {
  Result<std::vector<signature::PublicKey>> keys =
      signature::ReadTrustedKeys(requirement.key_paths);
  if (!keys) return keys;
  const std::filesystem::path& folder = requirement.trusted_keys_folder;
  // With no folder set, or none on disk, only the command-line keys are used, and this is not a
  // failure.
  if (folder.empty() || !IsFolder(folder)) return keys;
  const Result<std::vector<std::filesystem::path>> installed = FilesInFolder(folder, ".pub");
  if (!installed) {
    return Failure{"Cannot read the trusted keys in " + Utf8FromPath(folder),
                   installed.failure().message};
  }
  // A folder with no *.pub adds nothing, and it is not read as a key folder.
  if (installed->empty()) return keys;
  Result<std::vector<signature::PublicKey>> more = signature::ReadTrustedKeys(Utf8FromPath(folder));
  if (!more) return more;
  keys->insert(keys->end(), more->begin(), more->end());
  return keys;
}

std::optional<std::string> LoadApprovedPackage(PackageStore& store, const PackagePaths& paths,
                                               PackageSource& source,
                                               std::vector<signature::PublicKey> keys,
                                               Dialogs& dialogs, Random& random, Clock& clock) {
  auto approval =
      signature::PackageApproval::Begin(Utf8FromPath(paths.package), std::move(keys), source);
  if (!approval) {
    ShowNotApproved(dialogs, paths.package, approval.failure());
    return std::nullopt;
  }
  if (!LoadPackageFrom(store, (*approval)->source(), paths.readme, dialogs, random, clock)) {
    return std::nullopt;
  }
  const Result<signature::VerifiedSignature> verified = (*approval)->Finish();
  if (!verified) {
    // The package is already in the store, so it is released and an unapproved package is not
    // kept.
    store.Release();
    ShowNotApproved(dialogs, paths.package, verified.failure());
    return std::nullopt;
  }
  return verified->key_id;
}

}  // namespace qv
