#pragma once
// Opening and reading regular files without ever blocking on a pipe or a
// device that happens to carry a file's name.
#include <sys/stat.h>

#include <cstddef>

#include "platform/unique_fd.h"

namespace ondrix::platform {

// Opens `path` (links followed) for reading and fills `st`; the result is
// not valid when the path cannot be opened or is not a regular file.
UniqueFd open_regular_file(const char* path, struct stat& st);

// The same for the entry `name` of the open folder `dir` (a link at `name`
// is followed).
UniqueFd open_regular_file_at(int dir, const char* name, struct stat& st);

// Reads until `size` bytes are in `out` or the file ends, retrying
// interrupted reads; the number of bytes read, or -1 on a read error.
long read_fully(int fd, char* out, size_t size);

}  // namespace ondrix::platform
