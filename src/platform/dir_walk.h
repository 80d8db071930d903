#pragma once
// A recursive walk over a folder tree that never follows symbolic links and
// lets the caller prune folders. One implementation per system
// (dir_walk_posix.cc).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"

struct stat;

namespace ondrix::platform {

enum class EntryKind { file, folder, symlink, other };

class WalkFolder;  // the folder being listed, inside the walk

// One entry met by the walk; the views are valid during the callback only.
struct WalkEntry {
  std::string_view name;  // the file name, bytes as stored (followed by a NUL)
  std::string_view rel;   // the path below the root, "/"-separated, bytes as stored
  EntryKind kind;         // a symbolic link is reported as such, never followed
  int dir_handle;         // the containing folder, for entry_info()
  WalkFolder* folder = nullptr;  // the same, for keep_folder()
};

// Size and modification time of a file.
struct FileInfo {
  uint64_t size = 0;
  int64_t mtime_seconds = 0;  // whole seconds since 1970-01-01 UTC, rounded down
  int32_t mtime_nanos = 0;    // and the nanoseconds within that second
};

// Calls `visit` for every entry below `root` (not for the root itself), a
// folder's entries in the order the system lists them, depth first. When
// `visit` returns false for a folder, the folder is not entered (the return
// value is ignored for other entries). Folders that cannot be opened or read
// are skipped silently. Holds at most two folders open at a time. Returns
// false when the root itself cannot be opened as a folder.
bool walk_dir(const std::filesystem::path& root,
              const std::function<bool(const WalkEntry&)>& visit);

// A folder handle that outlives the walk's visit, for opening the folder's
// files by name later (on other threads, say): opening beneath a handle
// looks up one name instead of a whole path, and still finds the file the
// walk listed when a folder on the way has been swapped meanwhile. Shared by
// the entries of one folder (one descriptor per folder).
using KeptFolder = std::shared_ptr<const UniqueFd>;

// The folder holding `entry`, kept open; null when no descriptor is to
// spare: at most kMaxKeptFolders are open at once in the whole process.
KeptFolder keep_folder(const WalkEntry& entry);
inline constexpr int kMaxKeptFolders = 256;

// The metadata of `entry` itself (a link is not followed); nullopt when it
// cannot be read, for example because the entry has just been removed.
std::optional<FileInfo> entry_info(const WalkEntry& entry);

// The metadata of the entry `name` in the folder `dir` itself (a link is not
// followed); nullopt when it cannot be read.
std::optional<FileInfo> entry_info_at(int dir, const char* name);

// The metadata in `st`, as fstat gives it for a file already open.
FileInfo file_info_of(const struct stat& st);

// The metadata of the file at `path`, following symbolic links.
std::optional<FileInfo> file_info(const std::filesystem::path& path);

}  // namespace ondrix::platform
