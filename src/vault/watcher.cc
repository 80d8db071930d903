#include "vault/watcher.h"

namespace ondrix::vault {

std::unique_ptr<Watcher> start_watcher(const std::filesystem::path& root, AppContext& app) {
  // File watching is not part of this build yet: an inert watcher.
  return std::make_unique<Watcher>();
}

}  // namespace ondrix::vault
