#pragma once
// A small HTTP/1.1 server for serve mode. It hides the HTTP library: handlers
// see plain request and response values, and every response body is written
// exactly as given (the server never compresses on its own).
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
  std::string_view body;

  // The first value of header `name` (lower case), or "" when absent.
  std::string_view header(std::string_view name) const;
  // Every value of header `name` (lower case).
  std::vector<std::string_view> headers_named(std::string_view name) const;
  std::optional<std::string_view> query_value(std::string_view name) const;
};

// Produces a streamed body piece by piece (server-sent events).
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Blocks until the next piece is ready and stores it in `piece`; false
  // ends the body. Destroying the stream is how it learns the client left.
  virtual bool next(std::string& piece) = 0;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  HeaderList headers;
  std::string body;
  // When set, the body is sent with chunked encoding as `stream` produces it.
  std::shared_ptr<BodyStream> stream;
  // Released only once the response is written: a large value the body was
  // made from is freed after the client has its answer, not before.
  std::shared_ptr<const void> release_after_sending;

  static HttpResponse text(int status, std::string body);
  static HttpResponse json(int status, std::string body);
};

// Thrown by a handler to answer with `response`.
class HttpError : public std::exception {
 public:
  explicit HttpError(HttpResponse response) : response_(std::move(response)) {}
  const char* what() const noexcept override { return "HTTP error response"; }
  HttpResponse& response() { return response_; }

 private:
  HttpResponse response_;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  struct Options {
    size_t max_body_bytes = 64 * 1024 * 1024;  // larger bodies answer 413
    size_t threads = 64;  // open event streams and keep-alive connections each hold one
  };

  HttpServer(Handler handler, Options options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket (port 0 picks a free port) and returns the
  // port. Throws std::runtime_error when the address cannot be bound.
  uint16_t bind(const std::string& address, uint16_t port);
  // Accepts connections until stop(); call after bind().
  void run();
  // Stops accepting and waits for the requests in progress. Safe from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ondrix::serve
