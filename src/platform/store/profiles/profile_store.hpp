#pragma once
// ProfileStore: the speaker profiles beside the models.
//
//   <store root>/profiles/<name>/          a profile; complete when it exists
//     manifest.json                        profile_manifest.hpp
//     means, variances | mllr_matrix       the adapted parameters
//   <store root>/profiles/.staging/<name>.XXXXXX/   a profile being written
//   <store root>/profiles/.locks/<name>.lock        flock'ed while it is written
//                                                    or removed
// A profile is written in staging and renamed into place (exchanged with the
// one it replaces), so a kill at any moment leaves the old profile or the new
// one. A staging directory whose lock is free is a leftover, removed by the
// next list, read or write. The store's rules hold: no symbolic link is
// followed where a profile's files are, only regular files are read.
//
// Thread contract: any thread; writers exclude each other across processes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/profiles/profile_manifest.hpp"
#include "platform/store/state/file_lock.hpp"
#include "platform/store/state/store_layout.hpp"

namespace tolva::store {

// A profile being written: its staging directory, which commit() puts into
// place; dropped without commit, it is removed.
class ProfileDraft {
 public:
  ProfileDraft(ProfileDraft&&) noexcept = default;
  ~ProfileDraft();

  // Where the parameters go before commit().
  const std::filesystem::path& dir() const { return dir_; }
  // A work directory for the draft's helpers, removed with the draft.
  std::filesystem::path workDir() const { return dir_ / "work"; }

  // Writes the manifest and renames the draft into place, replacing any
  // profile of that name. Throws PlatformError.
  void commit(const ProfileManifest& manifest);

 private:
  friend class ProfileStore;
  ProfileDraft(std::filesystem::path profiles, std::string name, std::filesystem::path dir, FileLock lock);

  std::filesystem::path profiles_;
  std::string name_;
  std::filesystem::path dir_;
  std::optional<FileLock> lock_;
};

class ProfileStore {
 public:
  explicit ProfileStore(StoreLayout layout) : layout_(std::move(layout)) {}

  std::filesystem::path profilesDir() const { return layout_.root / "profiles"; }
  std::filesystem::path profileDir(const std::string& name) const { return profilesDir() / name; }

  // The complete profiles, sorted by name. Never throws.
  std::vector<ProfileManifest> list();
  // The profile's manifest, or nothing when there is no complete profile of
  // that (valid) name.
  std::optional<ProfileManifest> read(const std::string& name);
  // A fresh draft for the profile; waits while another process writes it.
  // Throws PlatformError when the store cannot be written.
  ProfileDraft draft(const std::string& name);
  // Removes the profile: whether there was one. Throws PlatformError when it
  // cannot be removed.
  bool remove(const std::string& name);

  // Removes drafts of killed runs. Never throws.
  void removeLeftovers();

 private:
  std::filesystem::path stagingDir() const { return profilesDir() / ".staging"; }
  std::filesystem::path lockPath(const std::string& name) const { return profilesDir() / ".locks" / (name + ".lock"); }
  void makeDirectories();

  StoreLayout layout_;
};

}  // namespace tolva::store
