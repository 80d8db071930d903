#pragma once
#include <stdexcept>
#include <string>

namespace ondrix {

// An expected failure of a command: its message is what the page shows.
// Any other exception escaping a handler is a fault (see Guarded::poison).
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr const char* kOutOfMemory = "内存不足，操作已取消";
inline constexpr const char* kVaultNotOpen = "尚未打开知识库";
inline constexpr const char* kWorkspaceNotOpen = "尚未打开工作区";

}  // namespace ondrix
