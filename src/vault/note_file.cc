#include "vault/note_file.h"

#include <sys/stat.h>

namespace ondrix::vault {

std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes, platform::ReadBuffer& buffer) {
  struct stat st;
  const platform::UniqueFd fd = platform::open_regular_file(path, st);
  if (!fd.valid()) return std::nullopt;
  NoteFile f;
  f.size = static_cast<uint64_t>(st.st_size);
  f.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
  if (f.size <= max_bytes) {
    const size_t size = static_cast<size_t>(f.size);
    char* room = buffer.room(size);
    const long got = platform::read_fully(fd.get(), room, size);
    if (got < 0) return std::nullopt;
    f.bytes = std::string_view(room, static_cast<size_t>(got));
  }
  return f;
}

}  // namespace ondrix::vault
