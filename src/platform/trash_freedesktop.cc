// The freedesktop trash, moved into by handles: the home trash
// ($XDG_DATA_HOME/Trash) for entries on its file system, else
// "$topdir/.Trash/$uid" (under a sticky, real ".Trash") or "$topdir/.Trash-$uid"
// at the top of the entry's mount. A name is reserved by creating its record
// in info/ exclusively, then the entry is renamed from its open folder into
// files/, so a link is moved as itself and nothing is resolved by path again.
#include "platform/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/beneath.h"
#include "platform/desktop_dirs.h"
#include "platform/regular_file.h"
#include "platform/trash_info.h"
#include "platform/unique_fd.h"

namespace ondrix::platform {
namespace {

constexpr int kMaxNames = 1000;

struct Trash {
  UniqueFd files;
  UniqueFd info;
  // Where the original places recorded in this trash are relative to; empty
  // for the home trash, whose records hold absolute paths.
  std::string top;
};

// Opens the folder `name` in `at`, making it (mode 0700) when missing; a link
// in its place is refused (ELOOP / ENOTDIR), never followed. Not valid on
// failure, errno set.
UniqueFd open_or_make_folder(int at, const char* name) {
  if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// files/ and info/ in the trash folder `dir`; 0 or an errno value.
int open_parts(int dir, Trash& trash) {
  trash.files = open_or_make_folder(dir, "files");
  if (!trash.files.valid()) return errno;
  trash.info = open_or_make_folder(dir, "info");
  if (!trash.info.valid()) return errno;
  return 0;
}

// A trash folder of this user's own: a real folder (not a link) owned by the
// user, so no one else can read or swap what is put there.
bool owned_folder(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes every missing level of the absolute folder `path` (0700, as the base
// folders are made) and opens it, links followed: the user chose it.
UniqueFd open_data_home(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid() || errno != ENOENT) return fd;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd();
    if (slash == std::string::npos) break;
  }
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The home trash, when it lives on the device `dev`: nullopt when it does
// not (or there is no home to find it in); else the trash or an errno value.
std::optional<int> open_home_trash(dev_t dev, Trash& trash) {
  const auto data_home = user_data_home();
  if (!data_home) return std::nullopt;
  const auto home = open_data_home(data_home->string());
  struct stat st{};
  if (!home.valid() || ::fstat(home.get(), &st) != 0 || st.st_dev != dev) return std::nullopt;
  const auto dir = open_or_make_folder(home.get(), "Trash");
  if (!dir.valid()) return errno;
  if (!owned_folder(dir.get())) return EACCES;
  trash.top.clear();
  return open_parts(dir.get(), trash);
}

// The top folder of the mount that holds the open folder `dir`: the last
// folder upwards still on the same device.
UniqueFd open_mount_top(int dir) {
  UniqueFd cur(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int depth = 0; cur.valid() && depth < 4096; ++depth) {
    UniqueFd up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat here{}, above{};
    if (!up.valid() || ::fstat(cur.get(), &here) != 0 || ::fstat(up.get(), &above) != 0) return UniqueFd();
    if (above.st_dev != here.st_dev || above.st_ino == here.st_ino) return cur;
    cur = std::move(up);
  }
  errno = ELOOP;
  return UniqueFd();
}

// "$top/.Trash/$uid" when ".Trash" is a real folder with the sticky bit
// (shared by the users of the mount), else "$top/.Trash-$uid". 0 or errno.
int open_top_trash(int parent_fd, Trash& trash) {
  const auto top = open_mount_top(parent_fd);
  if (!top.valid()) return errno;
  const auto top_path = path_of_open_folder(top.get());
  if (!top_path) return ENOENT;
  trash.top = *top_path;
  const std::string uid = std::to_string(::geteuid());
  struct stat st{};
  if (::fstatat(top.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & S_ISVTX)) {
    UniqueFd shared(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (shared.valid()) {
      const auto mine = open_or_make_folder(shared.get(), uid.c_str());
      if (mine.valid() && owned_folder(mine.get()) && open_parts(mine.get(), trash) == 0) return 0;
    }
  }
  const auto mine = open_or_make_folder(top.get(), (".Trash-" + uid).c_str());
  if (!mine.valid()) return errno;
  if (!owned_folder(mine.get())) return EACCES;
  return open_parts(mine.get(), trash);
}

// The entry's original place as the trash records it.
std::string recorded_path(int parent_fd, const std::string& name, const std::filesystem::path& shown_path,
                          const std::string& top) {
  const auto folder = path_of_open_folder(parent_fd);
  std::string path = folder ? (*folder == "/" ? "" : *folder) + "/" + name : shown_path.string();
  if (top.empty()) return path;
  if (top == "/") return path.substr(1);
  if (path.starts_with(top + "/")) return path.substr(top.size() + 1);
  return path;  // somewhere else after all: absolute, as a reader takes it
}

// Writes the whole record into the new file `fd`; 0 or an errno value.
int write_record(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Moves `name` from `parent_fd` into `trash` under the first free name; 0 or
// an errno value (the entry untouched and no record left).
int move_into(int parent_fd, const std::string& name, const std::string& record, Trash& trash) {
  for (int n = 1; n <= kMaxNames; ++n) {
    const std::string candidate = trash_name_candidate(name, n);
    const std::string info_name = candidate + ".trashinfo";
    UniqueFd info(::openat(trash.info.get(), info_name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info.valid() && errno == EEXIST) continue;
    if (!info.valid()) return errno;
    int err = write_record(info.get(), record);
    if (!err && info.close() != 0) err = errno;
    if (!err) {
      err = ::renameat2(parent_fd, name.c_str(), trash.files.get(), candidate.c_str(), RENAME_NOREPLACE) == 0
                ? 0
                : errno;
      // A file system without the no-replace flag: a plain rename after a look.
      if (err == EINVAL) {
        struct stat st{};
        err = ::fstatat(trash.files.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST
              : ::renameat(parent_fd, name.c_str(), trash.files.get(), candidate.c_str()) == 0 ? 0
                                                                                               : errno;
      }
    }
    if (!err) return 0;
    ::unlinkat(trash.info.get(), info_name.c_str(), 0);
    // files/ holds that name without a record (left by an interrupted move).
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

}  // namespace

bool move_to_trash_at(int parent_fd, const std::string& name, const std::filesystem::path& shown_path,
                      std::string& error) {
  const auto fail = [&](int err) {
    error = file_error_text(err);
    return false;
  };
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return fail(EINVAL);
  struct stat entry{}, folder{};
  if (::fstatat(parent_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  if (::fstat(parent_fd, &folder) != 0) return fail(errno);
  const std::time_t now = std::time(nullptr);
  {
    Trash home;
    if (const auto opened = open_home_trash(folder.st_dev, home)) {
      const int err = *opened ? *opened
                              : move_into(parent_fd, name,
                                          trash_info_text(recorded_path(parent_fd, name, shown_path, ""), now), home);
      if (err == 0) return true;
      // The same device through another mount (a bind mount): that mount's trash.
      if (err != EXDEV) return fail(err);
    }
  }
  Trash top;
  int err = open_top_trash(parent_fd, top);
  if (!err)
    err = move_into(parent_fd, name, trash_info_text(recorded_path(parent_fd, name, shown_path, top.top), now), top);
  return err == 0 || fail(err);
}

}  // namespace ondrix::platform
