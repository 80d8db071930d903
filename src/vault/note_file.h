#pragma once
// Reading a note file whole, as the parser and note search need it.
#include <cstdint>
#include <optional>
#include <string>

namespace ondrix::vault {

struct NoteFile {
  std::string bytes;  // empty when the file is larger than the limit asked for
  uint64_t size = 0;  // from the metadata
  uint64_t mtime = 0; // whole seconds since 1970-01-01 UTC; 0 when earlier
};

// Opens `path` (links followed) and reads its metadata and, when the size is
// at most `max_bytes`, its bytes (as many as the metadata announced; a file
// shrinking meanwhile ends early). nullopt when it cannot be opened or read,
// or is not a regular file: a folder, pipe or device named like a note is
// never read, so it can neither block nor run on forever.
std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes);

}  // namespace ondrix::vault
