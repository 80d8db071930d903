#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace ondrix::platform {

int sync_folder_entries(int dir) {
  // fsync needs a readable handle; an O_PATH one answers EBADF.
  UniqueFd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

int sync_file_system(int fd) {
  // syncfs, like fsync, refuses an O_PATH handle.
  UniqueFd readable(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable.valid()) return errno;
  return ::syncfs(readable.get()) == 0 ? 0 : errno;
}

}  // namespace ondrix::platform
