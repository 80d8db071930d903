#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "platform/beneath.h"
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

// Folder handles kept beyond the walk, in the whole process.
std::atomic<int> kept_folders{0};

}  // namespace

class WalkFolder {
 public:
  explicit WalkFolder(int fd) : fd_(fd) {}

  KeptFolder keep() {
    if (kept_) return kept_;
    if (kept_folders.fetch_add(1) >= kMaxKeptFolders) {
      kept_folders.fetch_sub(1);
      return nullptr;
    }
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      kept_folders.fetch_sub(1);
      return nullptr;
    }
    auto* held = new (std::nothrow) UniqueFd(copy);
    if (!held) {
      ::close(copy);
      kept_folders.fetch_sub(1);
      return nullptr;
    }
    try {
      kept_ = KeptFolder(held, [](const UniqueFd* fd) {
        delete fd;
        kept_folders.fetch_sub(1);
      });
    } catch (...) {
      // No memory for the control block: the deleter has closed the copy.
      return nullptr;
    }
    return kept_;
  }

 private:
  int fd_;
  KeptFolder kept_;
};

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
    // Beneath the root: a folder on the way swapped for a link to elsewhere
    // meanwhile is refused, not entered.
    int fd = folder.empty() ? ::dup(root_fd.get()) : open_beneath(root_fd.get(), folder, kDirFlags).release();
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    const int dir_fd = ::dirfd(dir);
    WalkFolder here(dir_fd);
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
      const bool enter = visit(WalkEntry{name, rel, kind, dir_fd, &here});
      if (kind == EntryKind::folder && enter) subfolders.push_back(rel);
    }
    ::closedir(dir);
    // Reversed so that the first subfolder listed is entered first.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
  return true;
}

KeptFolder keep_folder(const WalkEntry& entry) { return entry.folder ? entry.folder->keep() : nullptr; }

std::optional<FileInfo> entry_info(const WalkEntry& entry) {
  // The name views the system's directory record, which ends with a NUL.
  return entry_info_at(entry.dir_handle, entry.name.data());
}

std::optional<FileInfo> entry_info_at(int dir, const char* name) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info_of(st);
}

FileInfo file_info_of(const struct stat& st) { return info_of(st); }

std::optional<FileInfo> file_info(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return info_of(st);
}

}  // namespace ondrix::platform
