#pragma once
// Tool calls kept in flight together: up to `width` requests are sent before
// an answer is awaited, so the server never sits idle while the client reads
// files or records results. Answers are matched to their calls by id, in
// whatever order they come. Used by one thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "mcp/client.h"

namespace ondrix::mcp {

// How one call ended: its text output, or the one-line failure text.
struct CallOutcome {
  bool ok = false;
  std::string text;
};
using CallDone = std::function<void(CallOutcome)>;

class CallWindow {
 public:
  // Calls still in flight when the window goes away are left unanswered.
  CallWindow(McpClient& client, size_t width);
  CallWindow(const CallWindow&) = delete;
  CallWindow& operator=(const CallWindow&) = delete;

  // Sends a "tools/call" once the window has room (waiting for answers
  // until it has); `done` runs in this thread when the call ends, possibly
  // before this returns. Gives the call's id.
  uint64_t call(const std::string& tool, Json arguments, std::chrono::milliseconds limit, CallDone done);
  // Waits until the call `id` has ended.
  void wait(uint64_t id);
  // Waits until every call has ended.
  void drain();

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    std::string tool;
    Clock::time_point deadline;
    CallDone done;
  };
  // Waits for one answer (or a time limit, or the server's end) and ends
  // the calls it settles.
  void collect();
  void end(uint64_t id, CallOutcome outcome);

  McpClient& client_;
  size_t width_;
  std::map<uint64_t, Pending> pending_;
  std::set<uint64_t> abandoned_;  // timed out: a late answer is dropped
};

}  // namespace ondrix::mcp
