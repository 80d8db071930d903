#pragma once
// A recursive change watcher over a folder tree: reports the paths that were
// created, written, changed in their attributes, removed or renamed anywhere
// below a root folder. One implementation per system (fs_watch_inotify.cc).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ondrix::platform {

struct FsChange {
  enum class Kind {
    // A file (anything but a folder) was created, written, changed in its
    // attributes, removed, or renamed (both its old and its new name).
    file,
    // A folder was created or moved in. Its contents at that moment are not
    // reported one by one: the caller walks it. Later changes inside it are.
    folder_appeared,
    // A folder was removed or moved away; nothing below it is reported.
    folder_vanished,
    // The system dropped changes (its queue overflowed): anything below the
    // root may have changed. `path` is the root.
    overflow,
  };
  Kind kind;
  std::filesystem::path path;  // absolute: the root joined with the relative path
};

// Watches `root` and every folder below it (symbolic links are not followed);
// folders that appear later are watched as they are reported. Changes of the
// root folder itself are not reported. Used by one thread at a time, except
// wake(), which any thread may call.
class FsWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::runtime_error with the system's text when the watcher cannot
  // be created or the root cannot be watched. Folders below the root that
  // cannot be watched (no permission, watch limit reached) are skipped.
  // Folders below the root whose name `skip_folder` accepts are neither
  // watched nor reported, and nothing below them is.
  using SkipFolder = std::function<bool(std::string_view name)>;
  explicit FsWatch(const std::filesystem::path& root, SkipFolder skip_folder = {});
  ~FsWatch();
  FsWatch(const FsWatch&) = delete;
  FsWatch& operator=(const FsWatch&) = delete;

  // Waits until changes arrive, `deadline` passes or wake() is called, and
  // returns the changes that arrived (empty on a timeout or a wake-up).
  std::vector<FsChange> wait_until(Clock::time_point deadline);

  // Makes the current (or the next) wait_until return at once.
  void wake();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ondrix::platform
