#pragma once
// A ZIP archive written in one go: deflated entries with a fixed time, built
// under a temporary name and renamed into place only when complete, so a
// half-written archive never sits where a good one is expected.
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct zip;

namespace ondrix::devtools {

// A failed archive step; what() is libzip's or the system's text.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZipArchive {
 public:
  // Starts the archive that commit() will place at `target`.
  explicit ZipArchive(std::filesystem::path target);
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  // Without a successful commit() nothing is left behind.
  ~ZipArchive();

  // Adds `name` holding `data`, deflated, dated 1980-01-01 00:00:00.
  void add(const std::string& name, std::string data);
  // Writes the archive and renames it to the target.
  void commit();

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  zip* archive_ = nullptr;
  std::deque<std::string> data_;  // libzip reads the entries' bytes at commit()
  bool committed_ = false;
};

}  // namespace ondrix::devtools
