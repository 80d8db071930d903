// The folder-tree watcher on Linux inotify: one watch per folder, added for
// the whole tree at start and for every folder that appears later.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>

#include "platform/fs_watch.h"

namespace ondrix::platform {
namespace fs = std::filesystem;

namespace {

// Every change of names, contents and attributes of the folder's entries.
constexpr uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO;
// Folders found below the root: never through a link, only folders, and no
// further events for entries already unlinked.
constexpr uint32_t kFolderMask = kEvents | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;
// The root may itself be a link to the vault folder.
constexpr uint32_t kRootMask = kEvents | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Whether `path` is `top` or lies below it (plain text comparison: both come
// from the same joins onto the root).
bool at_or_below(const fs::path& path, const fs::path& top) {
  const auto& p = path.native();
  const auto& t = top.native();
  return p.compare(0, t.size(), t) == 0 && (p.size() == t.size() || p[t.size()] == '/');
}

}  // namespace

struct FsWatch::Impl {
  fs::path root;
  SkipFolder skip_folder;
  int inotify_fd = -1;
  int wake_fd = -1;
  std::unordered_map<int, fs::path> folders;  // watch descriptor -> watched folder

  ~Impl() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Watches `top` and every folder below it. A watch is added before its
  // folder is listed, so a subfolder created meanwhile is either listed or
  // reported. Folders below `top` that cannot be watched or listed are
  // skipped. Returns 0, or the error number when `top` cannot be watched.
  int watch_tree(const fs::path& top, uint32_t top_mask = kFolderMask) {
    if (!add_watch(top, top_mask)) return errno;
    std::vector<fs::path> stack;
    push_subfolders(top, stack);
    while (!stack.empty()) {
      fs::path dir = std::move(stack.back());
      stack.pop_back();
      if (add_watch(dir, kFolderMask)) push_subfolders(dir, stack);
    }
    return 0;
  }

  bool add_watch(const fs::path& dir, uint32_t mask) {
    const int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), mask);
    if (wd < 0) return false;
    folders[wd] = dir;
    return true;
  }

  bool skipped(const fs::path& folder) const {
    return skip_folder && skip_folder(folder.filename().native());
  }

  // The type comes from the folder listing itself; only file systems that
  // do not give it cost a stat per entry.
  void push_subfolders(const fs::path& dir, std::vector<fs::path>& stack) const {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        folder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (folder && !(skip_folder && skip_folder(name))) stack.push_back(dir / e->d_name);
    }
    ::closedir(d);
  }

  // Drops the watches of `top` and every folder below it.
  void forget_tree(const fs::path& top) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (at_or_below(it->second, top)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  // After lost events the watch table may miss new folders or hold moved
  // ones under old names: rebuild it from the disk and drop the watches of
  // folders no longer found below the root.
  void rewatch_all() {
    std::unordered_map<int, fs::path> old;
    old.swap(folders);
    watch_tree(root, kRootMask);
    for (const auto& [wd, path] : old)
      if (!folders.count(wd)) ::inotify_rm_watch(inotify_fd, wd);
  }

  void handle(const inotify_event& ev, std::vector<FsChange>& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
      rewatch_all();
      out.push_back({FsChange::Kind::overflow, root});
      return;
    }
    if (ev.mask & IN_IGNORED) {
      folders.erase(ev.wd);
      return;
    }
    auto folder = folders.find(ev.wd);
    // Events about a watched folder itself arrive without a name; its parent
    // reports the same change under the folder's name.
    if (folder == folders.end() || ev.len == 0 || ev.name[0] == '\0') return;
    fs::path path = folder->second / ev.name;
    if (ev.mask & IN_ISDIR) {
      if (skipped(path)) return;
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        watch_tree(path);
        out.push_back({FsChange::Kind::folder_appeared, std::move(path)});
      } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
        forget_tree(path);
        out.push_back({FsChange::Kind::folder_vanished, std::move(path)});
      }
      // Attribute changes of a folder change nothing below it: not reported.
      return;
    }
    out.push_back({FsChange::Kind::file, std::move(path)});
  }

  void read_events(std::vector<FsChange>& out) {
    alignas(inotify_event) char buf[64 * 1024];
    const ssize_t len = ::read(inotify_fd, buf, sizeof buf);
    if (len <= 0) return;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      handle(*ev, out);
      off += sizeof(inotify_event) + ev->len;
    }
  }
};

FsWatch::FsWatch(const fs::path& root, SkipFolder skip_folder) : impl_(std::make_unique<Impl>()) {
  impl_->root = root;
  impl_->skip_folder = std::move(skip_folder);
  impl_->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl_->inotify_fd < 0) throw std::runtime_error(errno_text(errno));
  impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wake_fd < 0) throw std::runtime_error(errno_text(errno));
  if (const int error = impl_->watch_tree(root, kRootMask)) throw std::runtime_error(errno_text(error));
}

FsWatch::~FsWatch() = default;

std::vector<FsChange> FsWatch::wait_until(Clock::time_point deadline) {
  std::vector<FsChange> out;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const int timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  pollfd fds[2] = {{impl_->inotify_fd, POLLIN, 0}, {impl_->wake_fd, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) <= 0) return out;  // timed out or interrupted
  if (fds[1].revents & POLLIN) {
    uint64_t count;
    [[maybe_unused]] auto n = ::read(impl_->wake_fd, &count, sizeof count);
  }
  if (fds[0].revents & POLLIN) impl_->read_events(out);
  return out;
}

void FsWatch::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->wake_fd, &one, sizeof one);
}

}  // namespace ondrix::platform
