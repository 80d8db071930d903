#pragma once
// File-system steps of the vault file commands. Each throws FsError carrying
// the system's error text; none ever replaces an entry it did not mean to.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondrix::vault {

// A failed file-system step; what() is the system's error text.
class FsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates `dir` with all missing levels.
void create_dirs(const std::filesystem::path& dir);

// Creates the folder `dir` (its missing parents too); fails instead of
// reusing a folder or file already at `dir`.
void create_dir_new(const std::filesystem::path& dir);

// The whole regular file at `path` (links followed), without blocking on a
// pipe or device in its place; more than `cap` bytes fail with "file too large".
std::string read_file(const std::filesystem::path& path, size_t cap = size_t{64} << 20);

// Creates or replaces the file at `path` with `data` through a temporary
// sibling and a rename, keeping the permission bits of a replaced file; see
// platform::replace_regular_file_at.
void replace_file(const std::filesystem::path& path, std::string_view data);

// Creates a new file at `path` holding `data`: written to a hidden
// temporary sibling, flushed, then moved to `path`, so readers never see a
// torn file; fails with "File exists" instead of replacing anything there.
void create_file(const std::filesystem::path& path, std::string_view data);

// Copies the content and permission bits of the regular file `from` (links
// followed) to a new file `to`; fails instead of replacing anything at `to`.
void copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` (the entry itself, not a link's target) to `to`; fails
// instead of replacing anything at `to`.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's text for errno value `err`.
std::string error_text(int err);

}  // namespace ondrix::vault
