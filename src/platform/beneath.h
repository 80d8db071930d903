#pragma once
// Opening paths beneath a folder so that no component can be swapped for a
// link between a check and the use: the kernel resolves the whole path in
// one step and refuses to leave the folder.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace ondrix::platform {

// Opens the folder at `path` (links followed: the caller chose it) as a
// handle for open_beneath; not valid on failure (errno set).
UniqueFd open_folder(const char* path);

// Opens `rel` ("/"-separated; "" and "." name `root` itself) beneath the
// folder handle `root` with open(2) `flags` and `mode`. Links along the path
// are followed only while they stay beneath `root`; "/proc" magic links
// never. Not valid on failure, with errno set: EXDEV when the path would
// leave `root` (through "..", an absolute link or a link that climbs out),
// ELOOP on a link loop, else the system's error.
UniqueFd open_beneath(int root, std::string_view rel, int flags, mode_t mode = 0);

// The same by one O_NOFOLLOW step per component, where the kernel lacks
// openat2: stricter, as any link on the way is refused with EXDEV (a link at
// the last component with ELOOP, unless `flags` holds O_PATH).
UniqueFd open_beneath_by_walk(int root, std::string_view rel, int flags, mode_t mode = 0);

// The absolute path the open folder `dir` has now; nullopt when unknown
// (for calls that take only a path, right after the folder was checked).
std::optional<std::string> path_of_open_folder(int dir);

}  // namespace ondrix::platform
