#pragma once
// Running an external tool (git, mvn) to its end with both output streams
// captured, each bounded in size, and the system's error text when the tool
// cannot be started.
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "platform/process.h"

namespace ondrix::devtools {

struct ToolOutput {
  std::optional<int> code;  // as platform::Child::wait()
  std::string out;
  std::string err;
  bool truncated = false;   // a stream went past the limit; the rest was dropped
};

// Each stream keeps at most this many bytes (the rest is read and dropped so
// the tool is never blocked on a full pipe).
inline constexpr size_t kToolOutputLimit = size_t{256} << 20;

// Starts `options` (standard output and error piped) and waits for it to end.
// A string: the tool could not be started, and why.
std::variant<ToolOutput, std::string> run_tool(platform::SpawnOptions options,
                                               size_t limit = kToolOutputLimit);

}  // namespace ondrix::devtools
