#pragma once
// Swaps two folder entries (a real folder and an outward link, say) as fast
// as it can on its own thread, for tests that race a command's path checks
// against a changing tree.
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace ondrix::testing {

class FolderSwapper {
 public:
  FolderSwapper(const std::filesystem::path& a, const std::filesystem::path& b)
      : a_(a.string()), b_(b.string()), thread_([this] {
          while (!stop_)
            if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
        }) {}
  ~FolderSwapper() { stop(); }
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

  // Stops swapping; the entries are left as the last swap put them.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int swaps() const { return swaps_; }

 private:
  const std::string a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

}  // namespace ondrix::testing
