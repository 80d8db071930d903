/*
 * Sends a file range through the kernel and turns to a user-space buffer when the kernel refuses
 * the pair of descriptors. Both routes track the offset themselves, so the file position of the
 * input is neither used nor moved, and both wait in poll when the output is full.
 */
#include "platform/file_send.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace ondrix::platform {
namespace {

// Waits until `out` takes data again (a non-blocking descriptor that is full).
bool wait_writable(int out) {
  pollfd p{out, POLLOUT, 0};
  while (true) {
    const int n = ::poll(&p, 1, -1);
    if (n > 0) return true;  // writable, or the next write says what is wrong
    if (n < 0 && errno != EINTR) return false;
  }
}

bool write_all(int out, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(out, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_writable(out)) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

// The same bytes through a buffer of bounded size.
int copy_through_buffer(int out, int in, uint64_t offset, uint64_t length) {
  std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(length, 1 << 20)));
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buf.size()));
    // A short count means the file ended, so the next round reads 0. With length 10 and 4 bytes
    // left, 4 are written and then kFileShorter is returned.
    const long n = read_at(in, offset, buf.data(), want);
    if (n < 0) return errno ? errno : EIO;
    if (n == 0) return kFileShorter;
    if (!write_all(out, buf.data(), static_cast<size_t>(n))) return errno ? errno : EIO;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace

long read_at(int fd, uint64_t offset, char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    // Each retry continues behind the bytes already read: after 3 of 10 bytes at offset 100, it
    // asks for 7 at 103.
    const ssize_t n = ::pread(fd, buf + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

int send_file_range(int out, int in, uint64_t offset, uint64_t length) {
  struct stat st;
  const bool to_pipe = ::fstat(out, &st) == 0 && S_ISFIFO(st.st_mode);
  off_t at = static_cast<off_t>(offset);
  while (length > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, 1 << 30));
    // Pages of the file go into the pipe by reference: nothing is copied here.
    const ssize_t n = to_pipe ? ::splice(in, &at, out, nullptr, chunk, SPLICE_F_MORE)
                              : ::sendfile(out, in, &at, chunk);
    if (n > 0) {
      length -= static_cast<uint64_t>(n);
      continue;
    }
    // Bytes are still owed here, so 0 means the input has ended; looping on would never finish.
    if (n == 0) return kFileShorter;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (!wait_writable(out)) return EIO;
      continue;
    }
    // These errors mean the kernel cannot do this transfer. The fallback resumes at `at`, which
    // the kernel advanced: for offset 100 and length 50 with 20 sent, it copies 30 bytes from 120.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
      return copy_through_buffer(out, in, static_cast<uint64_t>(at), length);
    return errno;
  }
  return 0;
}

}  // namespace ondrix::platform
