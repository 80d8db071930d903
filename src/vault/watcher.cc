#include "vault/watcher.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "platform/fs_watch.h"
#include "vault/watch_batch.h"

namespace ondrix::vault {
namespace {

using Clock = platform::FsWatch::Clock;

// A batch is applied once no report has arrived for this long.
constexpr auto kQuiet = std::chrono::milliseconds(200);

class VaultWatcher final : public Watcher {
 public:
  VaultWatcher(const std::filesystem::path& root, AppContext& app)
      : root_(root), app_(app), changes_(root, is_unwatched_folder_name), thread_([this] { run(); }) {}

  ~VaultWatcher() override {
    stop_ = true;
    changes_.wake();
    thread_.join();
  }

 private:
  void run() {
    PendingChanges pending;
    while (!stop_) {
      try {
        // The deadline is computed afresh on every pass, so a steady stream
        // of reports keeps postponing the batch.
        const auto deadline = Clock::now() + kQuiet;
        auto reports = changes_.wait_until(deadline);
        if (stop_) break;
        for (const auto& report : reports) pending.add(report);
        // Returning early means something arrived (possibly nothing this
        // batch keeps, such as a folder's attributes): wait again.
        if (!reports.empty() || Clock::now() < deadline || pending.empty()) continue;
        apply(std::exchange(pending, {}));
      } catch (...) {
        // A fault inside a batch (the vault lock is poisoned by it) drops
        // that batch; the watcher keeps going.
        pending = {};
      }
    }
  }

  void apply(const PendingChanges& batch) {
    auto change = apply_batch_to_open_vault(app_, root_, batch);
    // Dropped (another vault is open, or none), or the session is closing.
    if (!change || stop_) return;
    app_.events.emit("vault-changed", Json(*change));
    save_note_cache_of_open_vault(app_, root_, *change);
  }

  const std::filesystem::path root_;
  AppContext& app_;
  std::atomic<bool> stop_{false};
  platform::FsWatch changes_;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace

std::unique_ptr<Watcher> start_watcher(const std::filesystem::path& root, AppContext& app) {
  return std::make_unique<VaultWatcher>(root, app);
}

}  // namespace ondrix::vault
