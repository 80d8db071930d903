#pragma once
// A per-user rendezvous that keeps one instance running without a session
// bus: the first launch claims it and listens on a Unix socket; a later
// launch hands its arguments and working folder over and exits. The claim
// is a lock held for the primary's lifetime, so a socket left by a crashed
// instance is recognised as stale and replaced.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondrix::platform {

struct Handover {
  std::vector<std::string> args;  // program path excluded
  std::string cwd;
};

// Accepts hand-overs on a thread of its own until destroyed.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
};

struct InstanceClaim {
  enum class Role {
    Primary,      // this process runs; `listener` receives later launches
    HandedOver,   // a running instance took the arguments: exit
    Unavailable,  // no rendezvous (see `error`): run on its own
  } role = Role::Unavailable;
  std::unique_ptr<InstanceListener> listener;
  std::string error;
};

// The private rendezvous folder: $XDG_RUNTIME_DIR/com.ondrix.app, or
// /tmp/com.ondrix.app-UID when XDG_RUNTIME_DIR is unset.
std::filesystem::path instance_folder();

// Claims the rendezvous in `folder` (created 0700; refused when it is not a
// private folder of this user) or hands `self` to the instance holding it.
// `on_handover` runs on the listener's thread, once per later launch.
InstanceClaim claim_single_instance(const std::filesystem::path& folder, const Handover& self,
                                    std::function<void(Handover)> on_handover);

}  // namespace ondrix::platform
