#pragma once
#include <filesystem>
#include <memory>

namespace ondrix {
struct AppContext;
}

namespace ondrix::vault {

// A running vault watcher: a change watcher over the vault folder tree and
// one thread that debounces its reports (200 ms of quiet), applies each batch
// to the open vault under the vault lock and then emits "vault-changed".
// Destroying it stops the thread (at once, or after the batch in progress)
// and joins it; a pending batch is discarded and no event follows. Do not
// destroy it while holding the vault lock: a batch may be waiting for it.
class Watcher {
 public:
  virtual ~Watcher() = default;
};

// Starts watching `root`; batches are applied to `app`'s open vault when its
// root is `root`. Throws std::runtime_error with the system's text when the
// root cannot be watched.
std::unique_ptr<Watcher> start_watcher(const std::filesystem::path& root, AppContext& app);

}  // namespace ondrix::vault
