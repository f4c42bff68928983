/*
 * Replaces a file's contents by writing a hidden sibling and renaming it over the target, using
 * POSIX calls. It also compares two paths by device and inode.
 */
#include "commands/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "output/fd_write.hpp"

namespace tolva {
namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// mkstemp makes 0600; the result should have the mode any new file gets.
mode_t newFileMode() {
  // The umask can only be read by setting it, so it is set to 0 and then restored at once. With a
  // mask of 022, the mode becomes 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void replaceFileContents(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  std::filesystem::path directory = target.parent_path();
  std::string aside =
      (directory.empty() ? std::string() : directory.string() + "/") + "." + target.filename().string() + ".XXXXXX";
  int fd = ::mkstemp(aside.data());
  if (fd < 0) throwErrno("cannot create a file beside " + path);
  bool ok = writeAll(fd, bytes) && ::fchmod(fd, newFileMode()) == 0 && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(aside.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(aside.c_str());
    errno = error;
    throwErrno("cannot write " + path);
  }
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace tolva
