#pragma once
// A small HTTP/1.1 server for serve mode. It hides the HTTP library: handlers
// see plain request and response values, and every response body is written
// exactly as given (the server never compresses on its own).
//
// A few I/O threads serve every connection; nothing on them waits for a
// command or a file. Each request is admitted (or refused) as soon as its
// header block is in, before any of its body is read, and every part of a
// request is bounded: header bytes, header fields, body bytes (chunked or not)
// and the time the client takes to send them.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrix::serve {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", …
  std::string path;    // percent-decoded, without the query
  std::string target;  // the request target exactly as sent (still encoded, with the query)
  HeaderList headers;  // names in lower case, in arrival order
  HeaderList query;    // decoded query parameters, in order
  std::string body;    // empty while the request is being admitted

  // The first value of header `name` (lower case), or "" when absent.
  std::string_view header(std::string_view name) const;
  // Every value of header `name` (lower case).
  std::vector<std::string_view> headers_named(std::string_view name) const;
  std::optional<std::string_view> query_value(std::string_view name) const;
};

// Produces a streamed body (server-sent events) without ever blocking.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Moves whatever is ready into `piece` (empty when nothing is); false once
  // the body has ended. Destroying the stream is how it learns the client left.
  virtual bool take(std::string& piece) = 0;
  // `wake` is called, from any thread, when take() has something new (data
  // or the end). Replaces the previous callback.
  virtual void on_ready(std::function<void()> wake) = 0;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  HeaderList headers;
  std::string body;
  // When set, the body is sent with chunked encoding as `stream` produces it.
  std::shared_ptr<BodyStream> stream;
  // Released only once the response is written, and off the I/O threads: a
  // large value the body was made from is freed after the client has its
  // answer, not before.
  std::shared_ptr<const void> release_after_sending;

  static HttpResponse text(int status, std::string body);
  static HttpResponse json(int status, std::string body);
};

// "64 MB", "40 KB" or "1000 bytes": how limits are named in refusals.
std::string byte_size_text(size_t bytes);

// Thrown by a handler to answer with `response`.
class HttpError : public std::exception {
 public:
  explicit HttpError(HttpResponse response) : response_(std::move(response)) {}
  const char* what() const noexcept override { return "HTTP error response"; }
  HttpResponse& response() { return response_; }

 private:
  HttpResponse response_;
};

// Hands a response to its connection: call exactly once, from any thread,
// even after the server stopped (it is then dropped).
using Respond = std::function<void(HttpResponse)>;

class HttpServer {
 public:
  struct Handlers {
    // Runs on an I/O thread once the header block is in and must not block.
    // A response refuses the request: it is sent and the connection closed
    // without reading the body.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> admit;
    // Runs on a worker thread with the whole request. It may answer later
    // (after a command ran); throwing HttpError or any exception answers too.
    std::function<void(HttpRequest, Respond)> handle;
    // The answer to an admitted request whose body is over the limit.
    std::function<HttpResponse(const HttpRequest&, size_t limit)> too_large;
  };

  struct Options {
    size_t max_body_bytes = 64 * 1024 * 1024;  // larger bodies answer 413, chunked or not
    size_t max_header_bytes = 64 * 1024;       // request line and fields; beyond it 431
    size_t max_header_fields = 100;            // beyond it 431
    // The whole header block must arrive within this (also the keep-alive idle time).
    std::chrono::milliseconds header_timeout{10000};
    // The body must arrive within this.
    std::chrono::milliseconds body_timeout{60000};
    // A write the client does not take within this closes the connection
    // (a large body gets one more second per megabyte).
    std::chrono::milliseconds write_timeout{10000};
    // An idle event stream gets a ": ping" comment this often.
    std::chrono::milliseconds stream_heartbeat{15000};
    // Connections beyond this are closed as soon as they are accepted.
    size_t max_connections = 4096;
    size_t io_threads = 2;
    size_t worker_threads = 4;  // run handle(): file reads, gzip, JSON replies
  };

  HttpServer(Handlers handlers, Options options);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket (port 0 picks a free port) and returns the
  // port. Throws std::runtime_error when the address cannot be bound.
  uint16_t bind(const std::string& address, uint16_t port);
  // Starts the I/O and worker threads and accepts connections until stop().
  void start();
  // Stops accepting, lets the responses in progress finish for a moment,
  // then closes every connection and joins the threads. Idempotent.
  void stop();

  // Runs work on a worker thread (never on an I/O thread). The poster may be
  // kept and called after the server is gone; the work is then dropped.
  using Poster = std::function<void(std::function<void()>)>;
  Poster worker_poster() const;

  // Connections currently open (tests).
  size_t connections() const;

 private:
  friend class Session;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace ondrix::serve
