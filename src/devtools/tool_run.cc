#include "devtools/tool_run.h"

#include <algorithm>
#include <thread>

namespace ondrix::devtools {
namespace {

// Reads `pipe` to its end into `sink`, keeping at most `limit` bytes.
void drain(platform::PipeReader& pipe, std::string& sink, size_t limit, bool& truncated) {
  char buffer[65536];
  for (;;) {
    const long got = pipe.read_some(buffer, sizeof buffer);
    if (got <= 0) break;
    const size_t n = static_cast<size_t>(got);
    const size_t room = limit - std::min(limit, sink.size());
    if (n > room) truncated = true;
    sink.append(buffer, std::min(n, room));
  }
  pipe.close();
}

}  // namespace

std::variant<ToolOutput, std::string> run_tool(platform::SpawnOptions options, size_t limit) {
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto started = platform::spawn(options);
  if (auto* error = std::get_if<std::string>(&started)) return *error;
  auto& child = std::get<platform::Child>(started);
  ToolOutput result;
  bool err_truncated = false;
  // Standard error on a thread of its own so neither pipe can fill up while
  // the other is read.
  std::thread err_reader([&] { drain(child.stderr_pipe(), result.err, limit, err_truncated); });
  drain(child.stdout_pipe(), result.out, limit, result.truncated);
  err_reader.join();
  result.truncated = result.truncated || err_truncated;
  result.code = child.wait();
  return result;
}

}  // namespace ondrix::devtools
