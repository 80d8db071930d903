#include "vault/note_file.h"

#include <sys/stat.h>

#include "platform/regular_file.h"

namespace ondrix::vault {

std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes) {
  struct stat st;
  const platform::UniqueFd fd = platform::open_regular_file(path, st);
  if (!fd.valid()) return std::nullopt;
  NoteFile f;
  f.size = static_cast<uint64_t>(st.st_size);
  f.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
  if (f.size <= max_bytes) {
    f.bytes.resize(f.size);
    const long got = platform::read_fully(fd.get(), f.bytes.data(), f.bytes.size());
    if (got < 0) return std::nullopt;
    f.bytes.resize(static_cast<size_t>(got));
  }
  return f;
}

}  // namespace ondrix::vault
