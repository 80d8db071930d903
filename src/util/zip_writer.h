#pragma once
// Writing a ZIP archive with deflate entries (libzip) so that it appears
// whole or not at all: entries are collected into a temporary sibling of the
// target, which is renamed into place only once the archive is complete. An
// archive that is never committed leaves nothing behind.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

typedef struct zip zip_t;

namespace ondrix {

// A failed step; what() is the library's or the system's error text.
class ZipError : public std::runtime_error {
 public:
  ZipError(const std::string& message, bool target_exists = false)
      : std::runtime_error(message), target_exists_(target_exists) {}
  // commit(false) found something already at the target.
  bool target_exists() const { return target_exists_; }

 private:
  bool target_exists_;
};

class ZipWriter {
 public:
  // Creates the temporary sibling ("." + target name + ".tmp" in the same
  // folder, replacing a stale one). Entries get `fixed_time` (seconds since
  // 1970-01-01 UTC; stored as a local DOS time with 2-second resolution) when
  // given, else the time of adding. Throws ZipError.
  explicit ZipWriter(std::filesystem::path target, std::optional<int64_t> fixed_time = std::nullopt);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds one deflated entry; the name is stored as UTF-8. Throws ZipError.
  void add(const std::string& name, std::string bytes);

  // Finishes the archive (central directory) and renames it to the target:
  // over whatever is there when `replace`, otherwise failing with
  // target_exists() set and keeping the finished temporary file, so that a
  // retry with another target (retarget) needs no rewrite. Throws ZipError.
  void commit(bool replace);
  void retarget(std::filesystem::path target) { target_ = std::move(target); }

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  size_t entry_count() const { return entries_; }

 private:
  void finish();
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::optional<int64_t> fixed_time_;
  zip_t* archive_ = nullptr;
  std::deque<std::string> data_;  // entry bytes, alive until the archive is written
  size_t entries_ = 0;
  bool finished_ = false;
  bool committed_ = false;
};

}  // namespace ondrix
