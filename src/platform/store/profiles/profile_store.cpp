/*
 * Keeps each speaker profile as a directory under profiles. draft() takes the name's lock, clears
 * leftovers and makes a staging directory. commit() then removes the work directory, writes and
 * syncs the manifest, and exchanges the staging directory with the live one. remove() renames a
 * profile aside before deleting it. removeLeftovers() deletes staging directories whose name's
 * lock it can take.
 */
#include "platform/store/profiles/profile_store.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/log.hpp"
#include "platform/platform_error.hpp"
#include "platform/store/state/store_files.hpp"

namespace tolva::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* profileManifestName = "manifest.json";
// The length of the random tail that mkdtemp fills in; removeLeftovers strips it to get the
// profile name back.
constexpr std::size_t stagingSuffix = 7;  // ".XXXXXX"

// Errors are ignored: a tree that stays in staging is removed later as a leftover.
void removeTree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

// A directory of the store's own, not a link to one.
bool isOwnDirectory(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow a final link, so a link to a directory counts as none, and a
  // failed lookup gives false.
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

fs::path makeStagingDir(const fs::path& staging, const std::string& name) {
  std::string pattern = (staging / (name + ".XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    throw PlatformError("cannot make a staging directory in " + staging.string() + ": " + std::strerror(errno));
  }
  return pattern;
}

void writeManifest(const fs::path& dir, const ProfileManifest& manifest) {
  std::string text = manifestText(manifest);
  int fd = openStoreFile(dir / profileManifestName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The fsync makes the manifest durable before the directory is renamed into place.
  bool written = fd >= 0 && writeFully(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!written) throw PlatformError("cannot write the profile's manifest: " + std::string(std::strerror(errno)));
}

// Puts `from` in place at `to`: exchanged with what is there, which then
// lies at `from`, or renamed when nothing is.
void putInPlace(const fs::path& from, const fs::path& to) {
  removeStoreLink(to);
  // RENAME_EXCHANGE swaps both names atomically and fails with ENOENT when nothing is at to; a
  // plain rename then moves the draft in.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) return;
  if (errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0) return;
  throw PlatformError("cannot put the profile in place at " + to.string() + ": " + std::strerror(errno));
}

}  // namespace

ProfileDraft::ProfileDraft(fs::path profiles, std::string name, fs::path dir, FileLock lock)
    : profiles_(std::move(profiles)), name_(std::move(name)), dir_(std::move(dir)), lock_(std::move(lock)) {}

// After commit, dir_ names the replaced profile, so the old one is deleted here; without commit,
// the unfinished draft is.
ProfileDraft::~ProfileDraft() {
  if (!dir_.empty()) removeTree(dir_);
}

void ProfileDraft::commit(const ProfileManifest& manifest) {
  // The helpers' work directory goes first, so it never ends up inside the committed profile.
  removeTree(workDir());
  writeManifest(dir_, manifest);
  syncDirectory(dir_);
  putInPlace(dir_, profiles_ / name_);
  syncDirectory(profiles_);
  // dir_ now holds the profile replaced, if any; the destructor removes it.
}

void ProfileStore::makeDirectories() {
  store::makeDirectories(layout_.root);
  makeStoreDirectory(profilesDir());
  makeStoreDirectory(stagingDir());
  makeStoreDirectory(profilesDir() / ".locks");
}

std::vector<ProfileManifest> ProfileStore::list() {
  removeLeftovers();
  std::vector<ProfileManifest> profiles;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(profilesDir(), error)) {
    std::string name = entry.path().filename().string();
    if (auto manifest = isProfileName(name) ? read(name) : std::nullopt) profiles.push_back(*manifest);
  }
  std::sort(profiles.begin(), profiles.end(),
            [](const ProfileManifest& a, const ProfileManifest& b) { return a.name < b.name; });
  return profiles;
}

std::optional<ProfileManifest> ProfileStore::read(const std::string& name) {
  if (!isProfileName(name) || !isOwnDirectory(profileDir(name))) return std::nullopt;
  auto text = readSmallFile(profileDir(name) / profileManifestName, 64 * 1024);
  auto manifest = text ? parseProfileManifest(*text) : std::nullopt;
  // A manifest whose name differs from its directory counts as no profile, so a renamed copy is
  // never listed under the wrong name.
  if (!manifest || manifest->name != name) return std::nullopt;
  return manifest;
}

ProfileDraft ProfileStore::draft(const std::string& name) {
  if (!isProfileName(name)) throw PlatformError("not a profile name: " + name);
  makeDirectories();
  // The lock moves into the draft and is held for its whole life, so removeLeftovers elsewhere
  // skips its staging directory.
  FileLock lock = FileLock::acquire(lockPath(name));
  removeLeftovers();
  fs::path dir = makeStagingDir(stagingDir(), name);
  return ProfileDraft(profilesDir(), name, dir, std::move(lock));
}

bool ProfileStore::remove(const std::string& name) {
  if (!isProfileName(name)) return false;
  removeStoreLink(profileDir(name));
  if (!isOwnDirectory(profileDir(name))) return false;
  makeDirectories();
  FileLock lock = FileLock::acquire(lockPath(name));
  // Checked again under the lock, since another process may have removed the profile while this
  // one waited.
  if (!isOwnDirectory(profileDir(name))) return false;
  // Renamed aside first, so that a kill mid-removal leaves a leftover to
  // clean, never half a profile.
  fs::path aside = makeStagingDir(stagingDir(), name);
  // mkdtemp left aside as an empty directory, and rename may replace an empty directory, so the
  // profile moves there in one step.
  if (::rename(profileDir(name).c_str(), aside.c_str()) != 0) {
    int error = errno;
    removeTree(aside);
    throw PlatformError("cannot remove the profile " + name + ": " + std::strerror(error));
  }
  syncDirectory(profilesDir());
  removeTree(aside);
  log("profiles.removed", {{"name", name}});
  return true;
}

void ProfileStore::removeLeftovers() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(stagingDir(), error)) {
    std::string leaf = entry.path().filename().string();
    // A name no longer than the suffix cannot have come from makeStagingDir.
    if (leaf.size() <= stagingSuffix) continue;
    std::string name = leaf.substr(0, leaf.size() - stagingSuffix);
    if (!isProfileName(name)) continue;
    // For example, alice.a1B2c3 gives alice; if another holder has alice's lock, that draft or
    // removal is still running.
    auto lock = FileLock::tryAcquire(lockPath(name));
    if (!lock) continue;  // being written or removed right now
    removeTree(entry.path());
    log("profiles.leftoverRemoved", {{"dir", leaf}});
  }
}

}  // namespace tolva::store
