/*
 * Replaces a file as a whole by writing a temporary file in the same folder and renaming it over
 * the target; write_file_atomic works on the path that temp_sibling gives.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ondrix {

std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  auto tmp = target;
  tmp.replace_extension("tmp");
  return tmp;
}

bool write_file_atomic(const std::filesystem::path& target, std::string_view text,
                       FileAccess access) {
  const auto tmp = temp_sibling(target);
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // An existing temporary file keeps its old mode; tighten it explicitly.
  if (access == FileAccess::OwnerOnly) ::fchmod(fd, 0600);
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // fsync comes before the rename, so the target's name is not given to data that has yet to reach
  // the disk. A failed close counts as a failed write too.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace ondrix
