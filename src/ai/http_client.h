#pragma once
// One blocking HTTP POST of a JSON body (libcurl underneath), with the body
// handed to the caller as it arrives. Each call owns its own connection, so
// calls from several threads may overlap freely. Proxies come from the usual
// environment variables; TLS peers are verified. Only http and https URLs are
// accepted and redirects are not followed.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrix::ai {

struct HttpPost {
  std::string url;
  // Sent besides "Content-Type: application/json". A value holding a control
  // character (a line break, say) fails the call before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{120000};  // bounds the whole exchange
};

enum class HttpFailure {
  none,
  client,     // the client could not be created
  send,       // bad URL or header, connection failure, or no answer head in time
  read,       // the head arrived, then reading the body failed or timed out
  cancelled,  // the cancel flag was seen
};

struct HttpOutcome {
  HttpFailure failure = HttpFailure::none;
  std::string error;  // the client's error text (never a header value)
  long status = 0;    // the answer's status once the head arrived
};

// Receives the answer: first its status (once the head is complete), then the
// body in pieces. Returning false from on_body stops the transfer early; the
// outcome then reports no failure.
struct HttpSink {
  std::function<void(long status)> on_head;
  std::function<bool(std::string_view piece)> on_body;
};

// Posts and blocks until the answer has been read, the sink stopped it, it
// failed, or `cancel` (when given) became true; a set flag is noticed within
// about a tenth of a second even while the server sends nothing.
HttpOutcome http_post(const HttpPost& request, const HttpSink& sink,
                      const std::atomic<bool>* cancel = nullptr);

}  // namespace ondrix::ai
