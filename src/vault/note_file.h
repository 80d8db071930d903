#pragma once
// Reading a note file whole, as the parser and note search need it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dir_walk.h"
#include "platform/regular_file.h"

namespace ondrix::vault {

struct NoteFile {
  std::string_view bytes;  // in the caller's buffer; empty when the file is larger than the limit
  uint64_t size = 0;       // from the metadata
  uint64_t mtime = 0;      // whole seconds since 1970-01-01 UTC; 0 when earlier
  platform::FileInfo info;  // the metadata as read, for the code index of the same file
};

// Opens `path` (links followed) and reads its metadata and, when the size is
// at most `max_bytes`, its bytes (as many as the metadata announced; a file
// shrinking meanwhile ends early) into `buffer`, valid until its next use.
// nullopt when it cannot be opened or read, or is not a regular file: a
// folder, pipe or device named like a note is never read, so it can neither
// block nor run on forever.
std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes, platform::ReadBuffer& buffer);

// The same for the entry `name` of the open folder `dir`, which must not be
// a link (nullopt then): the file a walk of that folder listed.
std::optional<NoteFile> read_note_file_at(int dir, const char* name, uint64_t max_bytes,
                                          platform::ReadBuffer& buffer);

}  // namespace ondrix::vault
