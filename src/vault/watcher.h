#pragma once
#include <filesystem>
#include <memory>

namespace ondrix {
struct AppContext;
}

namespace ondrix::vault {

// A running change watcher over a vault folder; destroying it stops the
// watcher and joins its thread.
class Watcher {
 public:
  virtual ~Watcher() = default;
};

// Starts watching `root`; batches are applied to `app`'s open vault.
// Throws std::runtime_error with the system's text when it cannot start.
std::unique_ptr<Watcher> start_watcher(const std::filesystem::path& root, AppContext& app);

}  // namespace ondrix::vault
