#pragma once
// Which files the code index holds and how it reads them: the code-file
// filter, the excluded folder names, file metadata and whole-file reads.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "code_index/code_index.h"
#include "platform/dir_walk.h"

namespace ondrix::code_index {

// Whether an entry of this exact name is skipped (and, for a folder, not
// entered) by the walk: dependency, build and tool folders.
bool is_excluded_name(std::string_view name);

// The last component of a relative path; the whole path when that is empty.
std::string file_name_of(std::string_view rel_path);

// Milliseconds since 1970-01-01 UTC of a modification time; 0 before 1970.
uint64_t mtime_ms(const struct timespec& t);
FileMeta meta_of(const struct stat& st);
FileMeta meta_of(const platform::FileInfo& info);

// Size and modification time of the file at `path` (symbolic links followed).
std::optional<FileMeta> read_meta(const std::string& path);

// A growable byte buffer that is not zero-filled, reused across reads.
class ReadBuffer {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  // Reads the regular file at `path`, whole or its first `max_bytes` bytes;
  // false when it cannot be opened or read, or is not a regular file (a pipe
  // would block).
  bool read_file(const std::string& path, size_t max_bytes = SIZE_MAX);

 private:
  void reserve(size_t n);
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace ondrix::code_index
