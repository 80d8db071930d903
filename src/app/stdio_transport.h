#pragma once
// JSON lines over standard streams: requests {"id", "cmd", "args"} in; replies
// {"id", "ok", "result"|"error"} and events {"event", "payload"} out.
#include <istream>
#include <ostream>

namespace ondrix {

class Dispatcher;

// Serves until `in` ends, then waits for every reply. Returns the exit code.
// `out_fd` (when not -1) is the descriptor `out` writes to: answers that are
// parts of files are sent from them to it directly.
int run_stdio(Dispatcher& dispatcher, std::istream& in, std::ostream& out, int out_fd = -1);

}  // namespace ondrix
