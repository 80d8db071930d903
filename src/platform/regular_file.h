#pragma once
// Opening, reading and replacing regular files without ever blocking on a
// pipe or a device that happens to carry a file's name, and without reading
// more than a caller's cap. Every file the user or the vault names goes
// through here.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace ondrix::platform {

// Failures beside errno values (which are all positive).
inline constexpr int kNotRegularFile = -1;  // a pipe, device or socket
inline constexpr int kFileTooLarge = -2;    // longer than the caller's cap
inline constexpr int kNotCurrent = -3;      // a replace whose precondition no longer held

// The text of a failure: the system's text for an errno value, "not a
// regular file" or "file too large".
std::string file_error_text(int error);

// Opens `path` (links followed) for reading and fills `st`; the result is
// not valid when the path cannot be opened or is not a regular file.
UniqueFd open_regular_file(const char* path, struct stat& st);

// As open_regular_file, relative to the folder `dir` (AT_FDCWD for the
// working folder), with `extra_flags` (O_NOFOLLOW, say) added. On failure
// `error` is an errno value, EISDIR for a folder or kNotRegularFile.
UniqueFd open_regular_file_at(int dir, const char* name, int extra_flags, struct stat& st,
                              int& error);

// 0 when the open `fd` is a regular file (`st` filled), else EISDIR,
// kNotRegularFile or an errno value.
int check_regular(int fd, struct stat& st);

// Reads until `size` bytes are in `out` or the file ends, retrying
// interrupted reads; the number of bytes read, or -1 on a read error.
long read_fully(int fd, char* out, size_t size);

// Room for the bytes of files read one after another, kept from one read to
// the next: growing it leaves the new room uninitialised (the read fills
// it), so reading thousands of files through one buffer neither zero-fills
// nor allocates per file. Not thread-safe: one per thread.
class ReadBuffer {
 public:
  // At least `n` bytes of room; what the buffer held before is not kept.
  char* room(size_t n);
  // Hands the memory back once it has grown past `keep` bytes (after an
  // unusually large file).
  void release_above(size_t keep);
  size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

// Reads the open regular file `fd` (its stat in `st`) whole into `out`:
// 0, an errno value, or kFileTooLarge when it holds more than `cap` bytes
// (already by its size, or by growing while read). Never allocates more
// than `cap` + 1 bytes.
int read_whole(int fd, const struct stat& st, size_t cap, std::string& out);

// Opens the regular file at `path` (links followed) and reads it whole as
// read_whole does. `size` (when given) receives the file's size once known.
int read_regular_file(const char* path, size_t cap, std::string& out, uint64_t* size = nullptr);

// Creates or replaces the file `name` in the folder `dir` with `data`: the
// bytes go to a hidden temporary sibling that is flushed and then renamed
// over the name, so readers see the old or the new content, never a torn
// file. Refused when `name` is a link (ELOOP), a folder (EISDIR), not a
// regular file (kNotRegularFile, without blocking on a pipe) or a file the
// process may not write (the system's error). A replaced file keeps its
// permission bits and, where the process may set them, its owner and group.
// The temporary file is removed on every failure. When `still_current` is
// given it is asked right before the rename, once the new bytes are on disk;
// false leaves the file as it is and answers kNotCurrent. 0 or the failure.
int replace_regular_file_at(int dir, const char* name, std::string_view data,
                            const std::function<bool()>& still_current = nullptr);

// The same in two steps, for a writer of many files that writes them all
// (on several threads) before putting each in place: the temporary sibling
// is written and flushed, with the same refusals and attributes; its name in
// `temp`. 0 or the failure (nothing left behind).
int write_replacement_at(int dir, const char* name, std::string_view data, std::string& temp);

// Renames the temporary `temp` over `name` in `dir`; on failure the temporary
// is removed. 0 or an errno value.
int put_replacement_at(int dir, const std::string& temp, const char* name);

// Removes a temporary that is not to be put in place.
void discard_temp_at(int dir, const std::string& temp);

// Creates the file `name` in the folder `dir` with `data`, never replacing
// anything: the bytes go to a temporary sibling, flushed, that is then
// renamed without replacement, so the name appears only whole. EEXIST when
// the name is taken (the temporary file is removed on every failure).
int create_regular_file_at(int dir, const char* name, std::string_view data);

// The same with the bytes of the open regular file `from` (of stat
// `from_st`, whose permission bits the copy takes), copied in pieces.
int copy_regular_file_at(int from, const struct stat& from_st, int dir, const char* name);

// The name of a fresh temporary file: hidden, unique within this process,
// never ending in a note or image extension.
std::string temp_file_name();

}  // namespace ondrix::platform
