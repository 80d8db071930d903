#include "app/serve/http_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ondrix::serve {
namespace {

// A send to a client that stopped reading gives up after this long.
constexpr time_t kSendTimeoutSeconds = 10;
// Streamed pieces are written in slices so one send never waits on a large
// amount of free buffer space.
constexpr size_t kStreamSlice = 16 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

HttpRequest convert(const httplib::Request& req) {
  HttpRequest out;
  out.method = req.method;
  out.path = req.path;
  out.target = req.target;
  out.headers.reserve(req.headers.size());
  for (const auto& [name, value] : req.headers) out.headers.emplace_back(lower(name), value);
  for (const auto& [name, value] : req.params) out.query.emplace_back(name, value);
  out.body = req.body;
  return out;
}

// The single place where a failed handler becomes a response.
HttpResponse run_handler(const HttpServer::Handler& handler, const HttpRequest& request) {
  try {
    return handler(request);
  } catch (HttpError& e) {
    return std::move(e.response());
  } catch (const std::exception& e) {
    return HttpResponse::text(500, std::string("internal error: ") + e.what());
  } catch (...) {
    return HttpResponse::text(500, "internal error");
  }
}

// Hands `response` to the library. Bodies always go through a content
// provider of known length: the library compresses plain bodies by itself
// (slowly, and on top of bodies that are already compressed) but writes
// provider bodies untouched.
void hand_over(HttpResponse response, httplib::Response& res) {
  res.status = response.status;
  for (auto& [name, value] : response.headers) res.set_header(name, value);
  res.set_header("X-Content-Type-Options", "nosniff");
  if (response.stream) {
    // Chunked bodies are compressed unless their type is exactly
    // text/event-stream; the only streamed responses are event streams.
    res.set_chunked_content_provider(
        "text/event-stream", [stream = std::move(response.stream)](size_t, httplib::DataSink& sink) {
          std::string piece;
          if (!stream->next(piece)) {
            sink.done();
            return true;
          }
          for (size_t at = 0; at < piece.size(); at += kStreamSlice)
            if (!sink.write(piece.data() + at, std::min(kStreamSlice, piece.size() - at))) return false;
          return true;
        });
  } else if (response.body.empty()) {
    res.set_content("", response.content_type);
  } else {
    auto body = std::make_shared<const std::string>(std::move(response.body));
    res.set_content_provider(
        body->size(), response.content_type,
        [body, retained = std::move(response.release_after_sending)](size_t offset, size_t length,
                                                                      httplib::DataSink& sink) {
          return sink.write(body->data() + offset, std::min(length, body->size() - offset));
        });
  }
}

std::string status_text(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "request body too large";
    case 414: return "request target too long";
    default: return "error " + std::to_string(status);
  }
}

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

std::vector<std::string_view> HttpRequest::headers_named(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : headers)
    if (n == name) out.push_back(v);
  return out;
}

std::optional<std::string_view> HttpRequest::query_value(std::string_view name) const {
  for (const auto& [n, v] : query)
    if (n == name) return std::string_view(v);
  return std::nullopt;
}

HttpResponse HttpResponse::text(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpResponse HttpResponse::json(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

// The library server, with a longer accept queue than its own (5 pending
// connections: a browser opening its connections at once would lose some and
// retry a second later) and able to close a listening socket it never served.
class LibraryServer : public httplib::Server {
 public:
  void lengthen_accept_queue() { ::listen(svr_sock_, SOMAXCONN); }
  void close_unused_socket() {
    const auto sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
  }
};

struct HttpServer::Impl {
  LibraryServer server;
  Handler handler;
  std::atomic<bool> running{false};
  std::atomic<bool> stop_requested{false};
  std::mutex stop_mutex;
  bool stopped = false;
};

HttpServer::HttpServer(Handler handler, Options options) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  auto& server = impl_->server;
  const size_t threads = options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(options.max_body_bytes);
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(2);
  // Accepted sockets inherit the listening socket's options.
  server.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    timeval tv{kSendTimeoutSeconds, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  });

  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    hand_over(run_handler(impl_->handler, convert(req)), res);
  };
  server.Get(".*", route);
  server.Post(".*", route);
  server.Put(".*", route);
  server.Patch(".*", route);
  server.Delete(".*", route);
  server.Options(".*", route);
  // Errors the library answers by itself (unparsable request, body too
  // large) get a short plain-text body; responses from the handler keep theirs.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
    // hand_over() marks every response it wrote, empty ones included.
    if (!res.body.empty() || res.content_provider_ || res.has_header("X-Content-Type-Options"))
      return httplib::Server::HandlerResponse::Unhandled;
    hand_over(HttpResponse::text(res.status, status_text(res.status)), res);
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    hand_over(HttpResponse::text(500, "internal error"), res);
  });
}

HttpServer::~HttpServer() {
  stop();
  if (!impl_->running) impl_->server.close_unused_socket();
}

uint16_t HttpServer::bind(const std::string& address, uint16_t port) {
  auto& server = impl_->server;
  if (port == 0) {
    const int bound = server.bind_to_any_port(address);
    if (bound <= 0) throw std::runtime_error("cannot listen on " + address);
    server.lengthen_accept_queue();
    return static_cast<uint16_t>(bound);
  }
  if (!server.bind_to_port(address, port))
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  server.lengthen_accept_queue();
  return port;
}

void HttpServer::run() {
  impl_->running = true;
  if (!impl_->stop_requested)
    impl_->server.listen_after_bind();
  else
    impl_->server.close_unused_socket();
  impl_->running = false;
}

void HttpServer::stop() {
  std::lock_guard g(impl_->stop_mutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->stop_requested = true;
  // run() may sit between its check and the library's start of listening;
  // the library ignores stop() until then, so wait for that moment.
  for (int i = 0; i < 10000 && impl_->running; ++i) {
    if (impl_->server.is_running()) {
      impl_->server.stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace ondrix::serve
