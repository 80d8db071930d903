#include "os_integration/external_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/command_error.h"

namespace ondrix::os_integration {
namespace {

void require_absolute(const std::string& path) {
  if (!std::filesystem::path(path).is_absolute()) throw CommandError("必须使用绝对路径");
}

std::string error_text(int err) { return std::strerror(err); }

}  // namespace

std::vector<uint8_t> read_external_binary(const std::string& path) {
  require_absolute(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CommandError(error_text(errno));
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw CommandError(error_text(EISDIR));
  }
  std::vector<uint8_t> out;
  uint8_t buffer[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  const int err = errno;
  ::close(fd);
  if (n < 0) throw CommandError(error_text(err));
  return out;
}

void write_external(const std::string& path, std::string_view content) {
  require_absolute(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw CommandError("写入失败：" + error_text(errno));
  for (size_t at = 0; at < content.size();) {
    const ssize_t n = ::write(fd, content.data() + at, content.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw CommandError("写入失败：" + error_text(err));
    }
    at += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw CommandError("写入失败：" + error_text(errno));
}

}  // namespace ondrix::os_integration
