/*
 * Opens a note by path or by folder entry, then hands the descriptor and its metadata to one
 * shared reader. The bytes end up in the caller's buffer, so the result outlives the descriptor,
 * which closes on return.
 */
#include "vault/note_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ondrix::vault {
namespace {

std::optional<NoteFile> read_opened(const platform::UniqueFd& fd, const struct stat& st, uint64_t max_bytes,
                                    platform::ReadBuffer& buffer) {
  // Comes before any use of `st`, which the callers leave uninitialized and a failed open may not
  // fill.
  if (!fd.valid()) return std::nullopt;
  NoteFile f;
  f.info = platform::file_info_of(st);
  f.size = f.info.size;
  f.mtime = f.info.mtime_seconds < 0 ? 0 : static_cast<uint64_t>(f.info.mtime_seconds);
  if (f.size <= max_bytes) {
    const size_t size = static_cast<size_t>(f.size);
    char* room = buffer.room(size);
    const long got = platform::read_fully(fd.get(), room, size);
    if (got < 0) return std::nullopt;
    // Sized by what was read: if 100 bytes were announced and 60 arrived, `bytes` has 60 while
    // `size` stays 100.
    f.bytes = std::string_view(room, static_cast<size_t>(got));
  }
  return f;
}

}  // namespace

std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes, platform::ReadBuffer& buffer) {
  struct stat st;
  const platform::UniqueFd fd = platform::open_regular_file(path, st);
  return read_opened(fd, st, max_bytes, buffer);
}

std::optional<NoteFile> read_note_file_at(int dir, const char* name, uint64_t max_bytes,
                                          platform::ReadBuffer& buffer) {
  struct stat st;
  int error = 0;
  const platform::UniqueFd fd = platform::open_regular_file_at(dir, name, O_NOFOLLOW, st, error);
  return read_opened(fd, st, max_bytes, buffer);
}

}  // namespace ondrix::vault
