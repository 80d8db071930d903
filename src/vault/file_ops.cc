#include "vault/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotRegular = "not a regular file";

[[noreturn]] void fail(int err) { throw FsError(error_text(err)); }


void write_all(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Opens the regular file at `path` for reading; refuses anything else before
// opening it, so a pipe or a device can never block or be triggered.
int open_regular(const fs::path& path, struct stat* st) {
  if (::stat(path.c_str(), st) != 0) fail(errno);
  if (S_ISDIR(st->st_mode)) fail(EISDIR);
  if (!S_ISREG(st->st_mode)) throw FsError(kNotRegular);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(errno);
  // The entry may have been swapped between the two looks.
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    throw FsError(kNotRegular);
  }
  return fd;
}

// A hidden temporary file beside `target` (created 0666 less the umask), so
// the final rename stays on one file system. Its name never ends in a note
// or image extension, so it is never taken for a vault file.
struct TempFile {
  fs::path path;
  int fd = -1;
};

TempFile create_temp_beside(const fs::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto path = target.parent_path() / platform::temp_file_name();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {path, fd};
    if (errno != EEXIST) fail(errno);
  }
  fail(EEXIST);
}

// Writes `data` to a new temporary sibling of `target`, flushed to disk.
// Returns its path.
fs::path write_temp(const fs::path& target, std::string_view data) {
  TempFile tmp = create_temp_beside(target);
  platform::UniqueFd fd(tmp.fd);
  try {
    write_all(fd.get(), data);
    if (::fsync(fd.get()) != 0) fail(errno);
    if (fd.close() != 0) fail(errno);
  } catch (...) {
    ::unlink(tmp.path.c_str());
    throw;
  }
  return tmp.path;
}

// Moves `from` to `to` unless something already exists at `to`. Falls back
// to a hard link (files) or a checked rename (folders) where the file system
// lacks the no-replace rename.
void move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) fail(errno);
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) fail(errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) fail(errno);
    ::unlink(from.c_str());
    return;
  }
  if (::lstat(to.c_str(), &st) == 0) fail(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno);
}

}  // namespace

std::string error_text(int err) { return std::generic_category().message(err); }

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw FsError(ec.message());
}

void create_dir_new(const fs::path& dir) {
  create_dirs(dir.parent_path());
  if (::mkdir(dir.c_str(), 0777) != 0) fail(errno);
}

std::string read_file(const fs::path& path, size_t cap) {
  std::string out;
  if (const int err = platform::read_regular_file(path.c_str(), cap, out)) throw FsError(platform::file_error_text(err));
  return out;
}

void replace_file(const fs::path& path, std::string_view data) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  platform::UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) throw FsError(error_text(errno));
  if (const int err = platform::replace_regular_file_at(folder.get(), path.filename().c_str(), data))
    throw FsError(platform::file_error_text(err));
}

void create_file(const fs::path& path, std::string_view data) {
  auto tmp = write_temp(path, data);
  try {
    move_no_replace(tmp, path);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
}

void copy_file_new(const fs::path& from, const fs::path& to) {
  struct stat st;
  platform::UniqueFd in(open_regular(from, &st));
  platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
  if (out.get() < 0) fail(errno);
  try {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(in.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        fail(errno);
      }
      if (n == 0) break;
      write_all(out.get(), std::string_view(buf, static_cast<size_t>(n)));
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail(errno);
    if (out.close() != 0) fail(errno);
  } catch (...) {
    // Only the file created above is removed: a partial copy is no one's data.
    ::unlink(to.c_str());
    throw;
  }
}

void rename_no_replace(const fs::path& from, const fs::path& to) { move_no_replace(from, to); }

}  // namespace ondrix::vault
