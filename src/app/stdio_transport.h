#pragma once
// JSON lines over standard streams: requests {"id", "cmd", "args"} in; replies
// {"id", "ok", "result"|"error"} and events {"event", "payload"} out.
#include <istream>
#include <ostream>

namespace ondrix {

class Dispatcher;

// Serves until `in` ends, then waits for every reply. Returns the exit code.
int run_stdio(Dispatcher& dispatcher, std::istream& in, std::ostream& out);

}  // namespace ondrix
