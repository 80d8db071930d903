#pragma once
// A raw HTTP client and a fixture with a served dispatcher, shared by the
// serve-mode tests.
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/serve/serve_server.h"
#include "test_support.h"

namespace ondrix::testing {

// A raw client connection to the server under test.
class Conn {
 public:
  explicit Conn(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Conn() { close(); }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // False when the peer stopped taking data (closed, reset or stalled).
  bool send(std::string_view data) {
    for (size_t at = 0; at < data.size();) {
      const ssize_t n = ::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until `needle` has arrived (true) or the peer closes or stalls (false).
  bool read_until(const std::string& needle, size_t max_bytes = 1 << 24) {
    while (received_.find(needle) == std::string::npos) {
      if (received_.size() > max_bytes || read_some() <= 0) return false;
    }
    return true;
  }
  // Reads until the peer closes (true) or stalls (false). A peer that closes
  // while our unread bytes sit in its buffer resets instead: that is a close too.
  bool read_to_end() {
    for (int n = 1; received_.size() < (size_t{1} << 26);) {
      n = read_some();
      if (n < 0 && errno == ECONNRESET) return true;
      if (n <= 0) return n == 0;
    }
    return false;
  }
  const std::string& received() const { return received_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // Bytes read, 0 at the end of the stream, -1 on error or stall.
  int read_some() {
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) received_.append(buf, static_cast<size_t>(n));
    return n > 0 ? 1 : static_cast<int>(n);
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

inline Response parse_response(const std::string& raw) {
  Response r;
  const size_t head_end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || head_end == std::string::npos) return r;
  r.status = std::stoi(raw.substr(9, 3));
  size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    const size_t end = raw.find("\r\n", line);
    const std::string h = raw.substr(line, end - line);
    const size_t colon = h.find(':');
    std::string name = h.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    line = end + 2;
  }
  r.body = raw.substr(head_end + 4);
  if (r.header("content-length").size()) r.body.resize(std::stoul(r.header("content-length")));
  return r;
}

class ServeTest : public ::testing::Test {
 protected:
  void start(ServeOptions options = {}) {
    options.address = "127.0.0.1";
    options.port = 0;
    options.open_browser = false;
    server = std::make_unique<serve::ServeServer>(dispatcher, options);
    server->start();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
  std::string bearer() const { return "Authorization: Bearer " + server->token() + "\r\n"; }

  // One request on its own connection; `headers` are whole lines, each ending in CRLF.
  Response request(const std::string& method, const std::string& target, const std::string& headers,
                   const std::string& body = "") {
    Conn c(server->port());
    std::string head = method + " " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n";
    if (!body.empty() || method == "POST") head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    c.send(head + "\r\n" + body);
    c.read_to_end();
    return parse_response(c.received());
  }
  Response get(const std::string& target, const std::string& extra = "") {
    return request("GET", target, "Host: " + host() + "\r\n" + extra);
  }
  Response ipc(const std::string& command, const std::string& body) {
    return request("POST", "/ipc/" + command, "Host: " + host() + "\r\n" + bearer(), body);
  }

  IsolatedConfig config;
  AppContext app;
  Dispatcher dispatcher{app};
  std::unique_ptr<serve::ServeServer> server;  // stops before the dispatcher goes away
};

}  // namespace ondrix::testing
