#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

namespace ondrix::platform {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Writes a new temporary file in `dir` through `fill` (0 or an errno value)
// with the attributes of `existing` (when given), flushed; its name in `tmp`.
int write_temp_with(int dir, const std::function<int(int)>& fill, const struct stat* existing, std::string& tmp) {
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    tmp = temp_file_name();
    fd = UniqueFd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid() && errno != EEXIST) return errno;
  }
  if (!fd.valid()) return EEXIST;
  int err = fill(fd.get());
  if (!err && existing) {
    // Owner first: a change of owner clears the set-id bits the mode restores.
    if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
      // Not permitted for others' files: the group alone may still be ours to keep.
      (void)::fchown(fd.get(), static_cast<uid_t>(-1), existing->st_gid);
    }
    if (::fchmod(fd.get(), existing->st_mode & 07777) != 0) err = errno;
  }
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (fd.close() != 0 && !err) err = errno;
  if (err) ::unlinkat(dir, tmp.c_str(), 0);
  return err;
}

int write_temp(int dir, std::string_view data, const struct stat* existing, std::string& tmp) {
  return write_temp_with(dir, [&](int fd) { return write_all(fd, data); }, existing, tmp);
}

// Writes the replacement of `name` in `dir` to a temporary sibling (see
// replace_regular_file_at for the refusals); its name in `tmp`.
int write_replacement(int dir, const char* name, std::string_view data, std::string& tmp) {
  struct stat st{};
  bool existed = false;
  {
    // Opening for writing asks the kernel whether this process may write the
    // file (a read-only note is refused here, not silently replaced); without
    // blocking, so a pipe with no reader answers at once.
    UniqueFd current(::openat(dir, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (current.valid()) {
      const int err = check_regular(current.get(), st);
      if (err) return err;
      existed = true;
    } else if (errno == ENXIO) {
      return kNotRegularFile;
    } else if (errno != ENOENT) {
      return errno;
    }
  }
  return write_temp(dir, data, existed ? &st : nullptr, tmp);
}

// Gives the temporary file `tmp` in `dir` the name `name` unless taken.
int rename_temp_no_replace(int dir, const std::string& tmp, const char* name) {
  if (::renameat2(dir, tmp.c_str(), dir, name, RENAME_NOREPLACE) != 0) {
    const int err = errno;
    ::unlinkat(dir, tmp.c_str(), 0);
    return err;
  }
  return 0;
}

}  // namespace

int create_regular_file_at(int dir, const char* name, std::string_view data) {
  std::string tmp;
  if (const int err = write_temp(dir, data, nullptr, tmp)) return err;
  return rename_temp_no_replace(dir, tmp, name);
}

int copy_regular_file_at(int from, const struct stat& from_st, int dir, const char* name) {
  std::string tmp;
  const auto copy = [&](int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const long n = read_fully(from, buffer.data(), buffer.size());
      if (n < 0) return errno;
      if (n == 0) break;
      if (const int err = write_all(to, std::string_view(buffer.data(), static_cast<size_t>(n)))) return err;
      if (static_cast<size_t>(n) < buffer.size()) break;
    }
    return ::fchmod(to, from_st.st_mode & 0777) == 0 ? 0 : errno;
  };
  if (const int err = write_temp_with(dir, copy, nullptr, tmp)) return err;
  return rename_temp_no_replace(dir, tmp, name);
}

std::string file_error_text(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  if (error == kFileTooLarge) return "file too large";
  if (error == kNotCurrent) return "file changed meanwhile";
  return std::generic_category().message(error);
}

int check_regular(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : kNotRegularFile;
}

UniqueFd open_regular_file(const char* path, struct stat& st) {
  int error = 0;
  return open_regular_file_at(AT_FDCWD, path, 0, st, error);
}

UniqueFd open_regular_file_at(int dir, const char* name, int extra_flags, struct stat& st,
                              int& error) {
  UniqueFd fd(::openat(dir, name, kReadFlags | extra_flags));
  if (!fd.valid()) {
    error = errno == ENXIO ? kNotRegularFile : errno;  // a socket, a device without a driver
    return fd;
  }
  error = check_regular(fd.get(), st);
  if (error) fd.close();
  return fd;
}

long read_fully(int fd, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

char* ReadBuffer::room(size_t n) {
  if (n > capacity_) {
    data_.reset();  // the old bytes are not kept: never two buffers at once
    data_.reset(new char[n]);  // default-initialised: no zero-fill
    capacity_ = n;
  }
  return data_.get();
}

void ReadBuffer::release_above(size_t keep) {
  if (capacity_ <= keep) return;
  data_.reset();
  capacity_ = 0;
}

int read_whole(int fd, const struct stat& st, size_t cap, std::string& out) {
  out.clear();
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > cap) return kFileTooLarge;
  // One byte more than the size, so a file read whole is seen to end at
  // once; more while it keeps growing, up to one byte past the cap.
  size_t want = static_cast<size_t>(size) + 1;
  size_t have = 0;
  for (;;) {
    out.resize(want);
    const long got = read_fully(fd, out.data() + have, want - have);
    if (got < 0) {
      const int err = errno;
      out.clear();
      return err;
    }
    have += static_cast<size_t>(got);
    if (have < want) break;
    if (have > cap) {
      out.clear();
      return kFileTooLarge;
    }
    want = std::min(want * 2, cap + 1);
  }
  out.resize(have);
  return 0;
}

int read_regular_file(const char* path, size_t cap, std::string& out, uint64_t* size) {
  out.clear();
  struct stat st{};
  int error = 0;
  const UniqueFd fd = open_regular_file_at(AT_FDCWD, path, 0, st, error);
  if (!fd.valid()) return error;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return read_whole(fd.get(), st, cap, out);
}

int replace_regular_file_at(int dir, const char* name, std::string_view data,
                            const std::function<bool()>& still_current) {
  std::string tmp;
  if (const int err = write_replacement(dir, name, data, tmp)) return err;
  if (still_current && !still_current()) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return kNotCurrent;
  }
  return put_replacement_at(dir, tmp, name);
}

int write_replacement_at(int dir, const char* name, std::string_view data, std::string& temp) {
  return write_replacement(dir, name, data, temp);
}

int put_replacement_at(int dir, const std::string& temp, const char* name) {
  if (::renameat(dir, temp.c_str(), dir, name) != 0) {
    const int err = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    return err;
  }
  return 0;
}

void discard_temp_at(int dir, const std::string& temp) { ::unlinkat(dir, temp.c_str(), 0); }

std::string temp_file_name() {
  static std::atomic<unsigned> counter{0};
  return ".ondrix-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace ondrix::platform
