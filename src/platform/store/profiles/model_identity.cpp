#include "platform/store/profiles/model_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/platform_error.hpp"
#include "platform/store/state/store_files.hpp"

namespace tolva::store {
namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits: the identity guards against a changed or replaced model,
// not against an adversary, and the shipped binary carries no digest library
// (that lives in the archive module).
class Fnv1a {
 public:
  void update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3ull;
  }
  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ull;
};

void hashFile(Fnv1a& digest, const fs::path& path) {
  int fd = openStoreFile(path, O_RDONLY);
  if (fd < 0) throw PlatformError("cannot read the model file " + path.string());
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      ::close(fd);
      throw PlatformError("cannot read the model file " + path.string());
    }
    if (got == 0) break;
    digest.update(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
}

}  // namespace

std::string modelIdentity(const std::string& acousticModelDir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(acousticModelDir, error)) {
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) names.push_back(entry.path().filename().string());
  }
  if (error) throw PlatformError("cannot list the acoustic model " + acousticModelDir + ": " + error.message());
  std::sort(names.begin(), names.end());
  Fnv1a digest;
  for (const std::string& name : names) {
    digest.update(name.c_str(), name.size() + 1);  // with its NUL, so that names and contents cannot run together
    hashFile(digest, fs::path(acousticModelDir) / name);
  }
  return digest.hex();
}

}  // namespace tolva::store
