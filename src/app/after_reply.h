#pragma once
// Work a command leaves for after its reply has gone out: writes the caller
// does not wait for (the vault list, the last vault, a cache rewritten as
// it was). The dispatcher runs it on the command's own thread before that
// thread takes its next command, so commands still see each other's effects
// in order.
#include <functional>
#include <vector>

namespace ondrix {

// Collects the work left by the commands run on this thread while it lives.
class AfterReplyScope {
 public:
  AfterReplyScope();
  // Runs what run() has not run yet.
  ~AfterReplyScope();
  AfterReplyScope(const AfterReplyScope&) = delete;
  AfterReplyScope& operator=(const AfterReplyScope&) = delete;

  // Runs the collected work in the order it was left. A failing job does
  // not stop the others (what is left here only ever ignores failures).
  void run();

 private:
  friend void after_reply(std::function<void()> job);
  AfterReplyScope* outer_;
  std::vector<std::function<void()>> jobs_;
};

// Leaves `job` for after the reply; outside a scope (a handler called
// directly) it runs at once.
void after_reply(std::function<void()> job);

}  // namespace ondrix
