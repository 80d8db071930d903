/*
 * Runs an HTTP/1.1 server on Boost.Asio, with I/O threads for the sockets and a separate pool for
 * handlers. An accepted connection becomes a session that reads a head, asks the admit handler,
 * reads the body, hands the request to a worker and writes the answer; it then reads the next
 * request, closes, or carries an event stream. While the I/O threads run, session state is touched
 * on the connection's own strand and needs no lock, and other threads reach it through posted
 * callbacks that check a shared alive flag. Binding comes before starting, and stopping is final.
 */
#include "app/serve/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <limits>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/vault_asset.h"

namespace ondrix::serve {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// A refused client may still be sending its body: it is read and dropped for
// this long (and at most this much) so that it receives the answer instead of
// a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 4 * 1024 * 1024;
// How long stop() lets responses in progress finish.
constexpr auto kStopGrace = std::chrono::seconds(1);

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required: std::tolower is undefined for negative values other
  // than EOF.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "a=1&b=x%20y" as decoded pairs ("+" is a space).
HeaderList parse_query(std::string_view query) {
  HeaderList out;
  while (!query.empty()) {
    const size_t end = std::min(query.find('&'), query.size());
    std::string item(query.substr(0, end));
    query.remove_prefix(std::min(end + 1, query.size()));
    if (item.empty()) continue;
    // Done before percent-decoding, so an encoded plus survives: "x+y%2Bz" becomes "x y+z".
    std::replace(item.begin(), item.end(), '+', ' ');
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
      out.emplace_back(percent_decode(item), "");
    else
      out.emplace_back(percent_decode(item.substr(0, eq)), percent_decode(item.substr(eq + 1)));
  }
  return out;
}

HttpRequest convert_head(const http::request<http::string_body>& msg) {
  HttpRequest out;
  out.method = std::string(msg.method_string());
  out.target = std::string(msg.target());
  const std::string_view target = out.target;
  const size_t q = target.find('?');
  // Split first and decoded afterwards, so an encoded question mark stays in the path:
  // "/a%3Fb?c=1" gives the path "/a?b" and the query c=1.
  out.path = percent_decode(target.substr(0, q));
  if (q != std::string_view::npos) out.query = parse_query(target.substr(q + 1));
  for (const auto& field : msg) {
    const auto name = field.name_string();
    // Names are stored in lower case because header() and headers_named() compare them exactly.
    out.headers.emplace_back(lower(std::string_view(name.data(), name.size())), std::string(field.value()));
  }
  return out;
}

// A request the parser rejected (rather than a client that left or stalled).
bool is_malformed(const beast::error_code& ec) {
  // Beast's HTTP errors share one category, so any member of it serves to identify them. The two
  // exceptions below report a connection that ended, not bad syntax.
  static const auto& parse_errors = http::make_error_code(http::error::bad_method).category();
  return ec.category() == parse_errors && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Whether the response must be the last on its connection.
bool closes_after(const HttpResponse& r) {
  for (const auto& [name, value] : r.headers)
    if (lower(name) == "connection" && lower(value) == "close") return true;
  return false;
}

}  // namespace

// Uses the largest unit that divides evenly, so no rounding occurs: 2097152 gives "2 MB", 1572864
// gives "1536 KB" and 1500 gives "1500 bytes".
std::string byte_size_text(size_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

// Returns the first match as a view into this request, and an empty view both for a missing header
// and for an empty value. The name must be given in lower case for a parsed request.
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

// Tells an empty value from a missing one: "?path" yields an empty view, while a query without
// that name yields nullopt. Of repeated names the first wins.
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

class Session;

// Whether the server still takes responses. Callbacks that outlive a
// connection (a command answering after the server stopped) check it under
// its lock before they touch the connection's executor.
struct Life {
  std::mutex mutex;
  bool alive = true;
};

struct HttpServer::Impl {
  // Declared before the I/O context: connections still queued in it are
  // destroyed with it and use these on the way.
  Handlers handlers;
  Options options;
  std::shared_ptr<Life> life = std::make_shared<Life>();
  std::mutex sessions_mutex;
  std::list<std::weak_ptr<Session>> sessions;  // pruned on every accept
  std::atomic<size_t> open{0};
  std::atomic<size_t> busy{0};  // requests being answered and event streams
  std::optional<net::thread_pool> workers;

  net::io_context ioc;
  // Keeps run() from returning while the context has nothing to do; stop() releases it.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  // The acceptor and its retry timer share a strand, so accept callbacks do not overlap even with
  // several I/O threads.
  tcp::acceptor acceptor{net::make_strand(ioc)};
  net::steady_timer accept_retry{acceptor.get_executor()};
  std::vector<std::thread> io_threads;

  std::mutex stop_mutex;
  bool started = false;
  bool stopped = false;

  void accept();
};

// One client connection: reads requests one after another, answers each, and
// may turn into an event stream.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::Impl& server)
      : server_(server), options_(server.options), stream_(std::move(socket)),
        buffer_(server.options.max_header_bytes + 64 * 1024), timer_(stream_.get_executor()) {
    // Counts session objects rather than open sockets: the count falls when the last reference to
    // the session goes.
    ++server_.open;
  }
  ~Session() { --server_.open; }

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_head(); });
  }

  // Closes the socket at once; only when no I/O thread runs.
  void close_now() {
    beast::error_code ec;
    stream_.socket().close(ec);
    body_stream_.reset();
    awaiting_answer_.reset();
  }

 private:
  // Runs `f` on this connection's strand unless the server has stopped.
  template <class F>
  static void post_to(const std::weak_ptr<Session>& weak, const std::shared_ptr<Life>& life, F&& f) {
    // Held across the post as well as the check. stop() clears the flag under the same lock, so a
    // callback either posts before that moment or does nothing.
    std::lock_guard g(life->mutex);
    if (!life->alive) return;
    auto self = weak.lock();
    if (!self) return;
    // Fetched first because the next statement moves self into the handler, where it keeps the
    // session alive until f has run.
    auto executor = self->stream_.get_executor();
    net::post(executor, [self = std::move(self), f = std::forward<F>(f)]() mutable { f(*self); });
  }

  void read_head() {
    // A parser handles a single message, so each request gets a new one. The buffer is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(options_.max_header_bytes));
    // The body limit is set once the request is admitted.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(options_.header_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(HttpResponse::text(
          431, "request header fields too large: the limit is " + byte_size_text(options_.max_header_bytes) + "\n"));
    if (ec && is_malformed(ec)) return refuse(HttpResponse::text(400, "bad request\n"));
    if (ec) return close();  // gone, reset or too slow

    const auto& msg = parser_->get();
    if (static_cast<size_t>(std::distance(msg.begin(), msg.end())) > options_.max_header_fields)
      return refuse(HttpResponse::text(
          431, "too many header fields: the limit is " + std::to_string(options_.max_header_fields) + "\n"));
    request_ = convert_head(msg);
    head_only_ = msg.method() == http::verb::head;
    keep_alive_ = msg.keep_alive();

    // Counted from here until the answer is written, the stream ends or the connection closes;
    // stop() waits on this number. The counted_ flag lets done_with_request() be called repeatedly
    // without lowering it twice.
    ++server_.busy;
    counted_ = true;
    std::optional<HttpResponse> refusal;
    try {
      // Runs on the I/O thread before the body is read, so a refused upload costs no body memory,
      // but a slow check holds up this thread.
      refusal = server_.handlers.admit(request_);
    } catch (const std::exception& e) {
      refusal = HttpResponse::text(500, std::string("internal error: ") + e.what());
    }
    if (refusal) return refuse(std::move(*refusal));

    const auto length = parser_->content_length();
    // A declared length is refused before reading. A chunked request declares none, so the limit
    // set on the parser catches it during the read and on_body() gives the same answer.
    if (length && *length > options_.max_body_bytes) return refuse(too_large());
    parser_->body_limit(options_.max_body_bytes);
    if (parser_->is_done()) return on_body({});
    // Such a client holds its body back until it gets the interim reply. The text is shared with
    // the completion handler because the write needs its buffer until it finishes.
    if (beast::iequals(msg[http::field::expect], "100-continue")) {
      auto interim = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      stream_.expires_after(options_.write_timeout);
      net::async_write(stream_, net::buffer(*interim),
                       [self = shared_from_this(), interim](beast::error_code ec, size_t) {
                         if (ec) return self->close();
                         self->read_body();
                       });
      return;
    }
    read_body();
  }

  HttpResponse too_large() {
    if (server_.handlers.too_large) return server_.handlers.too_large(request_, options_.max_body_bytes);
    return HttpResponse::text(413,
                              "request body too large: the limit is " + byte_size_text(options_.max_body_bytes) + "\n");
  }

  void read_body() {
    stream_.expires_after(options_.body_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_body(ec); });
  }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(too_large());
    if (ec) return close();
    request_.body = std::move(parser_->get().body());
    parser_.reset();
    // The handler runs on a worker; the answer comes back to this strand.
    // Until it does, nothing else holds this connection: it holds itself
    // (released by send(), or by stop() when the answer never comes).
    awaiting_answer_ = shared_from_this();
    auto respond = make_respond();
    auto* server = &server_;
    // The raw server pointer stays valid because stop() joins this pool before the server is
    // destroyed. Exceptions become responses: without one the session would go on holding itself
    // with no answer.
    net::post(*server_.workers, [server, request = std::move(request_), respond]() mutable {
      try {
        server->handlers.handle(std::move(request), respond);
      } catch (HttpError& e) {
        respond(std::move(e.response()));
      } catch (const std::exception& e) {
        respond(HttpResponse::text(500, std::string("internal error: ") + e.what()));
      } catch (...) {
        respond(HttpResponse::text(500, "internal error"));
      }
    });
  }

  // The returned callable may be copied and called from any thread. Its copies share one flag and
  // the first call wins, so a handler that answers and then throws sends one response. It holds
  // the session weakly, and a call after the connection is gone has no effect.
  Respond make_respond() {
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [weak = weak_from_this(), life = server_.life, used](HttpResponse response) {
      if (used->exchange(true)) return;
      post_to(weak, life, [response = std::move(response)](Session& s) mutable { s.send(std::move(response)); });
    };
  }

  // Answers and closes without reading the rest of the request.
  void refuse(HttpResponse response) {
    // The unread body may still be on the wire and would be parsed as the next request if the
    // connection were reused.
    keep_alive_ = false;
    refused_ = true;
    response.stream.reset();
    send(std::move(response));
  }

  void send(HttpResponse response) {
    // Takes over the self-reference, so the session lives until this function returns; by then the
    // started write holds its own reference.
    const auto keep = std::move(awaiting_answer_);
    if (response.stream && !refused_ && !head_only_) return start_stream(std::move(response));
    if (closes_after(response)) keep_alive_ = false;
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), 11);
    res->set(http::field::content_type, response.content_type);
    // The Connection header is left out here because keep_alive() writes it below. Using insert
    // rather than set keeps repeated headers.
    for (auto& [name, value] : response.headers)
      if (lower(name) != "connection") res->insert(name, value);
    res->set("X-Content-Type-Options", "nosniff");
    res->keep_alive(keep_alive_);
    res->body() = std::move(response.body);
    res->prepare_payload();
    if (head_only_) res->body().clear();  // the length stays that of the body
    release_ = std::move(response.release_after_sending);
    // Adds one second for each full megabyte: a 50 MB body gets 50 s on top of the write timeout,
    // and one below 1 MB gets nothing extra.
    stream_.expires_after(options_.write_timeout + std::chrono::seconds(res->body().size() >> 20));
    // Capturing the response keeps its buffers alive until the write completes. The request is
    // finished even when the write fails, so the busy count and the released object do not depend
    // on the client.
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      self->release_off_thread();
      self->done_with_request();
      if (ec) return self->close();
      if (!self->keep_alive_) return self->linger();
      self->read_head();
    });
  }

  void release_off_thread() {
    if (!release_) return;
    // The job does nothing itself; destroying its capture drops this reference on a worker instead
    // of the I/O thread.
    net::post(*server_.workers, [r = std::move(release_)] {});
    release_.reset();
  }

  void done_with_request() {
    if (counted_) --server_.busy;
    counted_ = false;
  }

  // --- event streams ------------------------------------------------------

  void start_stream(HttpResponse response) {
    // The head is written by hand because the body has no known length and goes out in chunks. A
    // wake that arrives during this setup is queued on the strand and then ignored, since waiting_
    // is still false; the end of the head write calls pump() anyway.
    body_stream_ = std::move(response.stream);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + response.content_type + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The callback holds the session weakly, because the session owns the stream and a strong
    // reference would keep both alive.
    body_stream_->on_ready([weak = weak_from_this(), life = server_.life] {
      post_to(weak, life, [](Session& s) { s.on_wake(); });
    });
    watch_for_hangup();
    write_raw(std::move(head));
  }

  // The client sends nothing on an event stream: anything read (its end
  // included) means it is gone. Read from the socket itself, outside the
  // write timeout.
  void watch_for_hangup() {
    stream_.socket().async_read_some(net::buffer(hangup_byte_, 1),
                                     [self = shared_from_this()](beast::error_code, size_t) { self->end_stream(); });
  }

  void write_raw(std::string data) {
    // Marks the socket as taken: two writes must not overlap, so pump() does nothing until the
    // completion handler clears this.
    writing_ = true;
    auto out = std::make_shared<std::string>(std::move(data));
    stream_.expires_after(options_.write_timeout);
    net::async_write(stream_, net::buffer(*out), [self = shared_from_this(), out](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) return self->end_stream();
      if (self->ending_) return self->finish_stream();
      self->pump();
    });
  }

  // Frames a piece for chunked encoding, with its size in hexadecimal: 26 bytes become "1a", a
  // line break, the bytes and another line break. The piece must not be empty, since a chunk of
  // size zero ends the body.
  static std::string chunk(std::string_view piece) {
    char size[20];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    std::string out;
    out.reserve(piece.size() + static_cast<size_t>(n) + 2);
    out.append(size, static_cast<size_t>(n)).append(piece).append("\r\n");
    return out;
  }

  // Moves the stream one step: writes what is queued, writes the final chunk when the stream has
  // ended, or starts waiting with a heartbeat timer. Each finished write calls it again, so no
  // more than one piece is in flight.
  void pump() {
    if (writing_ || !body_stream_) return;
    std::string piece;
    if (!body_stream_->take(piece)) {
      ending_ = true;
      return write_raw("0\r\n\r\n");
    }
    if (!piece.empty()) return write_raw(chunk(piece));
    // An event queued between take() and this line is not lost: its wake is posted to this strand
    // and runs after this function, when the flag is set.
    waiting_ = true;
    timer_.expires_after(options_.stream_heartbeat);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelling cannot recall a completion that is already queued, so the flag is checked too.
      if (ec || !self->waiting_) return;
      self->waiting_ = false;
      // A line starting with a colon is a comment that event-stream readers ignore. Writing it
      // also puts the write timeout to work on a connection that has gone silent.
      self->write_raw(chunk(": ping\n\n"));
    });
  }

  void on_wake() {
    // While a write is in progress a wake needs no action, because the completion handler looks at
    // the queue again.
    if (!waiting_) return;
    waiting_ = false;
    timer_.cancel();
    pump();
  }

  // Reached from a failed write and from the hang-up read. Closing the socket makes the other of
  // the two complete as well, and that second call stops at the empty body_stream_.
  void end_stream() {
    if (!body_stream_) return;
    waiting_ = false;
    timer_.cancel();
    finish_stream();
  }

  void finish_stream() {
    body_stream_.reset();
    done_with_request();
    close();
  }

  // --- closing -----------------------------------------------------------

  // Sends our end, then reads and drops what the client still sends for a
  // short while, so a refused client sees the answer rather than a reset.
  void linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    linger_until_ = Clock::now() + kLingerTime;
    drain();
  }

  void drain() {
    // An absolute time, so the limit covers the whole drain; a timeout per read would let a client
    // that trickles bytes stay on.
    stream_.expires_at(linger_until_);
    buffer_.clear();
    stream_.async_read_some(net::buffer(drain_buffer_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kLingerBytes) return self->close();
      self->drain();
    });
  }

  // May be called more than once. Closing the socket makes pending operations complete with an
  // error, and the session is destroyed when their handlers let go of it.
  void close() {
    done_with_request();
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  HttpServer::Impl& server_;
  const HttpServer::Options& options_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  net::steady_timer timer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  bool head_only_ = false;
  bool keep_alive_ = true;
  bool refused_ = false;
  bool counted_ = false;
  std::shared_ptr<const void> release_;
  std::shared_ptr<Session> awaiting_answer_;

  std::shared_ptr<BodyStream> body_stream_;
  bool writing_ = false;
  bool waiting_ = false;
  bool ending_ = false;
  char hangup_byte_[1];

  Clock::time_point linger_until_;
  size_t drained_ = 0;
  std::array<char, 16 * 1024> drain_buffer_;
};

void HttpServer::Impl::accept() {
  // Each accepted socket gets a strand of its own, so connections run in parallel while the
  // callbacks of one do not.
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or similar: try again shortly instead of spinning.
      accept_retry.expires_after(std::chrono::milliseconds(50));
      accept_retry.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    beast::error_code ignored;
    // Over the limit the connection is closed without an HTTP answer, and accepting goes on.
    if (open >= options.max_connections) {
      socket.close(ignored);
      return accept();
    }
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<Session>(std::move(socket), *this);
    {
      std::lock_guard g(sessions_mutex);
      // Dropping dead entries here keeps the list from growing with the number of connections ever
      // made.
      sessions.remove_if([](const auto& w) { return w.expired(); });
      sessions.push_back(session);
    }
    session->run();
    accept();
  });
}

HttpServer::HttpServer(Handlers handlers, Options options) : impl_(std::make_shared<Impl>()) {
  impl_->handlers = std::move(handlers);
  impl_->options = options;
}

HttpServer::~HttpServer() { stop(); }

// Takes a numeric IP address, so "localhost" is refused. Each step runs only if the one before
// succeeded, and the first error is reported after the acceptor is closed. The returned port is
// the real one, which matters when port 0 asked for a free one.
uint16_t HttpServer::bind(const std::string& address, uint16_t port) {
  auto& acceptor = impl_->acceptor;
  beast::error_code ec;
  const auto ip = net::ip::make_address(address, ec);
  if (ec) throw std::runtime_error("cannot listen on " + address + ": not an IP address");
  const tcp::endpoint endpoint(ip, port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
  }
  return acceptor.local_endpoint().port();
}

// Works once: a second call, or a call after stop(), does nothing. At least one worker and one I/O
// thread are made even if the options say zero.
void HttpServer::start() {
  std::lock_guard g(impl_->stop_mutex);
  if (impl_->started || impl_->stopped) return;
  impl_->started = true;
  auto& impl = *impl_;
  impl.workers.emplace(std::max<size_t>(1, impl.options.worker_threads));
  impl.work.emplace(impl.ioc.get_executor());
  // Posted before the threads exist, so the first accept runs on the acceptor's strand as soon as
  // one of them enters run().
  net::post(impl.acceptor.get_executor(), [&impl] { impl.accept(); });
  for (size_t i = 0; i < std::max<size_t>(1, impl.options.io_threads); ++i)
    impl.io_threads.emplace_back([&impl] { impl.ioc.run(); });
}

// The order matters: stop accepting, give busy requests a moment, refuse late callbacks, join the
// I/O threads, close the remaining sessions, then join the workers. It must not be called from an
// I/O or worker thread, which would wait for itself. Later calls return at once.
void HttpServer::stop() {
  std::lock_guard g(impl_->stop_mutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  auto& impl = *impl_;
  // Without I/O threads nobody else uses the acceptor and a posted job would not run, so it is
  // closed directly.
  if (!impl.started) {
    beast::error_code ignored;
    impl.acceptor.close(ignored);
    return;
  }
  net::post(impl.acceptor.get_executor(), [&impl] {
    beast::error_code ignored;
    impl.acceptor.close(ignored);
    impl.accept_retry.cancel();
  });
  const auto deadline = Clock::now() + kStopGrace;
  while (impl.busy > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    // From here on post_to() and worker_poster() drop what they are given, so nothing new reaches
    // the context or the pool through them.
    std::lock_guard life(impl.life->mutex);
    impl.life->alive = false;
  }
  impl.work.reset();
  impl.ioc.stop();
  for (auto& t : impl.io_threads) t.join();
  impl.io_threads.clear();
  // No I/O thread runs now: close what is still open.
  {
    std::lock_guard s(impl.sessions_mutex);
    // Direct access is possible because the threads that ran the strands have been joined. It also
    // breaks the self-reference of a session whose answer has not come.
    for (auto& weak : impl.sessions)
      if (auto session = weak.lock()) session->close_now();
    impl.sessions.clear();
  }
  // Waits for handlers that are still running, however long they take; their answers are dropped
  // because the alive flag is down.
  impl.workers->join();
}

// The returned function holds the server weakly and may outlive it. Work given before start() or
// after stop() is dropped without notice, so callers must not count on it running.
HttpServer::Poster HttpServer::worker_poster() const {
  return [weak = std::weak_ptr<Impl>(impl_)](std::function<void()> work) {
    auto impl = weak.lock();
    if (!impl || !impl->workers) return;
    std::lock_guard g(impl->life->mutex);
    if (impl->life->alive) net::post(*impl->workers, std::move(work));
  };
}

size_t HttpServer::connections() const { return impl_->open; }

}  // namespace ondrix::serve
