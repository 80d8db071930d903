#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace ondrix::platform {
namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.mtime_nanos = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return info;
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}


constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

bool walk_dir(const std::filesystem::path& root,
              const std::function<bool(const WalkEntry&)>& visit) {
  UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0) return false;

  // Folders still to enter, as paths below the root. Entering a folder
  // through the root handle keeps only two folders open however deep the
  // tree is.
  std::vector<std::string> pending = {""};
  std::vector<std::string> subfolders;
  std::string rel;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    int fd = folder.empty() ? ::dup(root_fd.get()) : ::openat(root_fd.get(), folder.c_str(), kDirFlags);
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    const int dir_fd = ::dirfd(dir);
    subfolders.clear();
    while (const dirent* d = ::readdir(dir)) {
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind;
      switch (d->d_type) {
        case DT_REG: kind = EntryKind::file; break;
        case DT_DIR: kind = EntryKind::folder; break;
        case DT_LNK: kind = EntryKind::symlink; break;
        case DT_UNKNOWN: {
          struct stat st;
          if (::fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          kind = kind_of_mode(st.st_mode);
          break;
        }
        default: kind = EntryKind::other; break;
      }
      rel.assign(folder);
      if (!rel.empty()) rel += '/';
      rel.append(name);
      const bool enter = visit(WalkEntry{name, rel, kind, dir_fd});
      if (kind == EntryKind::folder && enter) subfolders.push_back(rel);
    }
    ::closedir(dir);
    // Reversed so that the first subfolder listed is entered first.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
  return true;
}

std::optional<FileInfo> entry_info(const WalkEntry& entry) {
  struct stat st;
  // The name views the system's directory record, which ends with a NUL.
  if (::fstatat(entry.dir_handle, entry.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return info_of(st);
}

std::optional<FileInfo> file_info(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return info_of(st);
}

}  // namespace ondrix::platform
