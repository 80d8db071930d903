/*
 * Opens paths below a folder handle in one openat2 call, and falls back to a
 * component-by-component walk once the kernel answers ENOSYS. That answer is remembered for the
 * whole process in an atomic flag. Both routes add O_CLOEXEC, report failure through an invalid
 * handle with errno set, and only borrow the root handle, which stays open.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace ondrix::platform {
namespace {

// Drops empty parts and ".", so "a//./b/" gives "a" and "b". A ".." is kept for the caller to
// refuse.
std::vector<std::string> components(std::string_view rel) {
  std::vector<std::string> out;
  size_t start = 0;
  // When the last part ends at rel.size(), start becomes size + 1 and the loop stops.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const auto part = rel.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

constexpr int kMaxRetries = 64;

// Set once a kernel answered ENOSYS, so later calls go straight to the walk.
std::atomic<bool> no_openat2{false};

}  // namespace

// O_PATH gives a handle that serves as a starting point for lookups but cannot be used to list or
// read the folder.
UniqueFd open_folder(const char* path) {
  return UniqueFd(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd open_beneath(int root, std::string_view rel, int flags, mode_t mode) {
  if (!no_openat2.load(std::memory_order_relaxed)) {
    std::string path(rel);
    // The system call fails with ENOENT on an empty path, so the root is named by ".".
    if (path.empty()) path = ".";
    struct open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
      const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      // A rename elsewhere during the lookup: the kernel asks for a retry
      // (a bounded number of them: someone may keep renaming).
      if (errno == EAGAIN && attempt < kMaxRetries) continue;
      if (errno != ENOSYS) return UniqueFd();
      break;
    }
    // Relaxed order is enough: a thread that misses the flag merely makes one more call that fails
    // with ENOSYS.
    no_openat2 = true;
  }
  return open_beneath_by_walk(root, rel, flags, mode);
}

UniqueFd open_beneath_by_walk(int root, std::string_view rel, int flags, mode_t mode) {
  const auto parts = components(rel);
  // Checked over the whole path before anything is opened, so "a/../b" is refused too, although it
  // would end up inside the root.
  for (const auto& part : parts)
    if (part == "..") {
      errno = EXDEV;
      return UniqueFd();
    }
  if (parts.empty()) return UniqueFd(::openat(root, ".", flags | O_CLOEXEC, mode));
  // Owns the folder reached so far, while `at` is the plain number used for lookups and starts as
  // the caller's root.
  UniqueFd cur;
  int at = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next(::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      const int err = errno;
      struct stat st;
      // A link where a folder should be would lead anywhere: refused as a way out.
      errno = err == ENOTDIR && ::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(st.st_mode)
                  ? EXDEV
                  : err;
      return UniqueFd();
    }
    // The previous folder is closed only here, after the next one has been opened relative to it.
    cur = std::move(next);
    at = cur.get();
  }
  return UniqueFd(::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

std::optional<std::string> path_of_open_folder(int dir) {
  const std::string link = "/proc/self/fd/" + std::to_string(dir);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // A result that fills the buffer may be cut short, and a target without a leading "/" is no path
  // in the file system, such as "pipe:[123]".
  if (n <= 0 || static_cast<size_t>(n) >= target.size() || target.front() != '/') return std::nullopt;
  target.resize(static_cast<size_t>(n));
  // A folder removed meanwhile reads as "… (deleted)".
  if (target.ends_with(" (deleted)")) return std::nullopt;
  return target;
}

}  // namespace ondrix::platform
