#pragma once
// Serve mode: the page and the command surface over HTTP on loopback, guarded
// by a per-launch secret token.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "util/json_parse.h"

namespace ondrix {

class Dispatcher;

struct ServeOptions {
  std::string address = "127.0.0.1";  // anything else prints a warning
  uint16_t port = 1430;               // 0 picks a free port
  bool open_browser = true;           // open the URL with the desktop's browser
  // The body limit fits the largest byte array a command takes.
  size_t max_body_bytes = kMaxRequestText;
  // A client must send its whole header block within this.
  std::chrono::milliseconds header_timeout{10000};
  // When given, polled a few times a second; serving ends once it returns true.
  std::function<bool()> should_stop;
};

// Serves until SIGINT or SIGTERM (or until `should_stop` returns true, when
// given). The first line written to stdout is
// "Ondrix is serving http://127.0.0.1:PORT/?token=TOKEN".
// Returns the process exit code.
int run_serve(Dispatcher& dispatcher, const ServeOptions& options);

}  // namespace ondrix
