/*
 * Reads and writes single files by absolute path, leaving the file access to the platform
 * functions and turning their error numbers into CommandError texts. Both functions check the path
 * before they touch the disk.
 */
#include "os_integration/external_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "app/command_error.h"
#include "platform/beneath.h"
#include "platform/regular_file.h"
#include "util/size_text.h"

namespace ondrix::os_integration {
namespace {

// A relative path would depend on the working directory of the process.
void require_absolute(const std::string& path) {
  if (!std::filesystem::path(path).is_absolute()) throw CommandError("必须使用绝对路径");
}

}  // namespace

std::vector<uint8_t> read_external_binary(const std::string& path) {
  require_absolute(path);
  std::string bytes;
  uint64_t size = 0;
  const int err = platform::read_regular_file(path.c_str(), kMaxExternalRead, bytes, &size);
  // This code is tested before the general case because its message needs the size that the read
  // reports.
  if (err == platform::kFileTooLarge) throw CommandError("文件过大：" + size_text(size));
  if (err) throw CommandError(platform::file_error_text(err));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void write_external(const std::string& path, std::string_view content) {
  require_absolute(path);
  const std::filesystem::path target(path);
  const std::string name = target.filename().string();
  // A path ending in "/" has an empty filename, so "/tmp/" is refused as a directory before its
  // folder is opened.
  if (name.empty() || name == "." || name == "..")
    throw CommandError("写入失败：" + platform::file_error_text(EISDIR));
  // The folder the user chose, links followed; the file itself is replaced
  // in it the one way every file is written.
  const auto folder = platform::open_folder(target.parent_path().c_str());
  if (!folder.valid()) throw CommandError("写入失败：" + platform::file_error_text(errno));
  if (const int err = platform::replace_regular_file_at(folder.get(), name.c_str(), content))
    throw CommandError("写入失败：" + platform::file_error_text(err));
}

}  // namespace ondrix::os_integration
