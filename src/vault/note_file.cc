#include "vault/note_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ondrix::vault {

std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  NoteFile f;
  f.size = static_cast<uint64_t>(st.st_size);
  f.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
  if (f.size <= max_bytes) {
    f.bytes.resize(f.size);
    size_t got = 0;
    while (got < f.bytes.size()) {
      ssize_t n = ::read(fd, f.bytes.data() + got, f.bytes.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    f.bytes.resize(got);
  }
  ::close(fd);
  return f;
}

}  // namespace ondrix::vault
