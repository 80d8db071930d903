// The serve-mode request reader: arbitrary bytes sent to the real HTTP server
// over a loopback connection, which the client then half-closes. Whatever
// arrives (pipelined requests, chunked bodies, broken headers, bodies over
// the limit) must be answered or dropped, and the connection closed, without
// a crash or a hang; every admitted body goes through the request-argument
// parser the command routes use.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/serve/http_server.h"
#include "app/serve/request_json.h"
#include "util/json_parse.h"

namespace {

using namespace ondrix::serve;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Small limits so that short inputs reach every refusal.
constexpr size_t kBodyLimit = 4096;

HttpServer::Handlers handlers() {
  HttpServer::Handlers h;
  h.admit = [](const HttpRequest& r) -> std::optional<HttpResponse> {
    // Reading every decoded part is what a route does before it answers.
    if (r.path.find('\0') != std::string::npos) __builtin_trap();
    if (r.query_value("refuse")) return HttpResponse::text(403, "refused");
    (void)r.header("content-type");
    (void)r.headers_named("cookie");
    return std::nullopt;
  };
  h.handle = [](HttpRequest r, Respond respond) {
    if (r.body.size() > kBodyLimit) __builtin_trap();
    try {
      const auto args = parse_request_json(r.body);
      respond(HttpResponse::json(200, args.dump()));
    } catch (const ondrix::JsonInputError& e) {
      respond(HttpResponse::text(400, e.what()));
    }
  };
  h.too_large = [](const HttpRequest&, size_t limit) {
    return HttpResponse::text(413, "over " + byte_size_text(limit));
  };
  return h;
}

HttpServer::Options options() {
  HttpServer::Options o;
  o.max_body_bytes = kBodyLimit;
  o.max_header_bytes = 2048;
  o.max_header_fields = 16;
  o.io_threads = 1;
  o.worker_threads = 1;
  return o;
}

struct Server {
  HttpServer http{handlers(), options()};
  uint16_t port = 0;
  Server() {
    port = http.bind("127.0.0.1", 0);
    http.start();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One server for the whole run: it must keep serving after any input.
  static Server* server = new Server;
  net::io_context io;
  tcp::socket socket(io);
  socket.connect({net::ip::address_v4::loopback(), server->port});
  boost::system::error_code ec;
  // The server may refuse and close before it has read everything.
  net::write(socket, net::buffer(data, size), ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::string answer;
  net::read(socket, net::dynamic_buffer(answer), ec);
  if (!answer.empty() && !std::string_view(answer).starts_with("HTTP/1.1 ")) __builtin_trap();
  return 0;
}
