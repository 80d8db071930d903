// Serve mode under load on loopback: N clients (default 200) each hold an
// event stream and send commands back to back for a fixed time (default
// 60 s), while events are emitted at a steady rate. Prints requests per
// second, command latency (p50, p99), events lost (target 0) and peak memory,
// then how long /ipc takes with 1 000 event streams open (target 100 ms).
//
// usage: serve_load_bench [SECONDS (1..600)] [CLIENTS (1..1000)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "app/serve/serve_server.h"
#include "platform/open_files.h"

namespace ondrix {
namespace {

using Clock = std::chrono::steady_clock;
// The emitter turns this into a whole number of milliseconds between events: 1000 / 50 = 20 ms.
constexpr int kEventsPerSecond = 50;
// Stream looks for these two names as plain text in each line, so neither may contain the other or
// turn up in another event's text.
constexpr const char* kTick = "bench-tick";
constexpr const char* kEnd = "bench-end";

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Sorts the caller's vector in place, so the order of arrival is lost; the index is cut down to a
// whole number. An empty vector gives 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// The key includes its colon, as in "VmRSS:". stoul skips the blanks before the number and stops
// at the unit, so the result is in kB; 0 means that no line starts with the key.
size_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string(key).size()));
  return 0;
}

// A blocking loopback connection with a 10 s limit on every send and receive.
class Socket {
 public:
  explicit Socket(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is only remembered in ok_; the next send then returns false without
    // touching the socket, so callers need no separate check.
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Socket() { ::close(fd_); }
  // The destructor closes the descriptor, so a copy would close it twice.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  bool send(const std::string& data) {
    for (size_t at = 0; ok_ && at < data.size();) {
      // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
      // peer into an error return instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) ok_ = false;
      else at += static_cast<size_t>(n);
    }
    return ok_;
  }
  // Appends what is available (blocking until something is); false at the end.
  bool receive(std::string& into) {
    char buf[16384];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // A timeout, an error and an orderly close all count as the end, and ok_ stays false from then
    // on.
    if (n <= 0) return ok_ = false;
    into.append(buf, static_cast<size_t>(n));
    return true;
  }
  // Reads one response with a Content-Length body; its status, or 0.
  int read_response() {
    size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos)
      if (pending_.size() > (1 << 20) || !receive(pending_)) return 0;
    // The status follows the nine characters of "HTTP/1.1 ".
    const int status = std::atoi(pending_.c_str() + 9);
    size_t length = 0;
    const auto at = pending_.find("Content-Length: ");
    // The position must lie within the head, so the same words in a body are not taken for the
    // header. Without the header the body is taken as empty.
    if (at != std::string::npos && at < head_end) length = std::stoul(pending_.substr(at + 16));
    while (pending_.size() < head_end + 4 + length)
      if (!receive(pending_)) return 0;
    pending_.erase(0, head_end + 4 + length);
    return status;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string pending_;
};

// One client's event stream: counts the ticks it receives.
struct Stream {
  explicit Stream(uint16_t port) : socket(port) {}
  Socket socket;
  std::string buffer;
  size_t ticks = 0;
  bool ended = false;

  // Consumes what arrived; false when the connection ended.
  bool read_available() {
    // One receive per call, since the poll loop has announced data and a second one could block.
    // An unfinished line waits in buffer for the next call.
    if (!socket.receive(buffer)) return false;
    size_t at;
    // A message holds an event per line.
    while ((at = buffer.find('\n')) != std::string::npos) {
      // This view points into buffer, so it must not be used after the erase below.
      const std::string_view event(buffer.data(), at);
      if (event.find(kTick) != std::string_view::npos) ++ticks;
      if (event.find(kEnd) != std::string_view::npos) ended = true;
      buffer.erase(0, at + 1);
    }
    return true;
  }
};

std::string request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& token, const std::string& body) {
  std::string out = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + token + "\r\n";
  if (method == "POST") out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return out + "\r\n" + body;
}

// Opens `count` event streams; empty when one could not be opened in time.
std::vector<std::unique_ptr<Stream>> open_streams(size_t count, uint16_t port, const std::string& host,
                                                  const std::string& token) {
  std::vector<std::unique_ptr<Stream>> streams;
  // The request is sent on all connections before any greeting is awaited, so the server can open
  // the streams side by side.
  const std::string get = request("GET", "/events", host, token, "");
  for (size_t i = 0; i < count; ++i) {
    auto s = std::make_unique<Stream>(port);
    if (!s->socket.send(get)) return {};
    streams.push_back(std::move(s));
  }
  for (auto& s : streams)
    while (s->buffer.find(": connected") == std::string::npos)
      if (!s->socket.receive(s->buffer)) return {};
  // Drops the response head and the greeting: 11 characters of ": connected" and the two after it.
  // Ticks are counted from a clean start; erase stops at the end of the buffer if less has
  // arrived.
  for (auto& s : streams) s->buffer.erase(0, s->buffer.find(": connected") + 13);
  return streams;
}

int run(int seconds, int clients) {
  // Both ends of each connection live in this process: 200 clients with a stream and a command
  // connection each need 800 descriptors, and 1 000 streams need 2 000.
  platform::raise_open_file_limit();
  const auto home = std::filesystem::temp_directory_path() / ("ondrix-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

  AppContext app;
  Dispatcher dispatcher(app);
  ServeOptions options;
  options.port = 0;
  options.open_browser = false;
  auto server = std::make_unique<serve::ServeServer>(dispatcher, options);
  server->start();
  const uint16_t port = server->port();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string token = server->token();
  const size_t rss_idle_kb = status_kb("VmRSS:");

  auto streams = open_streams(static_cast<size_t>(clients), port, host, token);
  // main passes at least one client, so an empty result can only mean failure here.
  if (streams.empty()) {
    std::fprintf(stderr, "could not open %d event streams\n", clients);
    return 1;
  }

  // Readers: one poll loop for every stream.
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    std::vector<pollfd> fds;
    // The entries keep the order of streams, because the loop below uses one index for both.
    for (auto& s : streams) fds.push_back({s->socket.fd(), POLLIN, 0});
    while (reading) {
      // The 100 ms limit lets the thread notice that reading was cleared even when no stream has
      // data.
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents && fds[i].fd >= 0 && !streams[i]->read_available()) fds[i].fd = -1;
    }
  });

  // Events at a steady rate for the whole run.
  std::atomic<bool> emitting{true};
  std::atomic<size_t> emitted{0};
  std::thread emitter([&] {
    auto next = Clock::now();
    while (emitting) {
      app.events.emit(kTick, {{"seq", emitted.load()}, {"text", "an agent reply line of ordinary length"}});
      ++emitted;
      // The next time is counted from the previous one, not from now, so the cost of emitting does
      // not slow the rate; after a delay the missed events follow at once.
      next += std::chrono::milliseconds(1000 / kEventsPerSecond);
      std::this_thread::sleep_until(next);
    }
  });

  // Commands back to back on each client's keep-alive connection.
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // One vector per client, each written by one worker only, so recording a latency takes no lock.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<size_t> failed{0};
  std::vector<std::thread> workers;
  const std::string call = request("POST", "/ipc/get_settings", host, token, "{}");
  for (int c = 0; c < clients; ++c) {
    workers.emplace_back([&, c] {
      Socket s(port);
      auto& mine = latencies[static_cast<size_t>(c)];
      // The deadline is checked only between commands; one already sent is still waited for and
      // counted.
      while (Clock::now() < deadline) {
        const auto t0 = Clock::now();
        if (!s.send(call) || s.read_response() != 200) {
          // A client stops at its first failure, so failed counts clients that dropped out and
          // cannot exceed their number.
          ++failed;
          return;
        }
        mine.push_back(ms_between(t0, Clock::now()));
      }
    });
  }
  const auto started = Clock::now();
  for (auto& w : workers) w.join();
  const double elapsed_s = ms_between(started, Clock::now()) / 1000.0;
  emitting = false;
  // The emitter must be finished before the end marker goes out, so that no tick can follow it.
  emitter.join();
  app.events.emit(kEnd, nullptr);
  // Streams get up to 10 s to catch up; ticks still missing then are counted as lost.
  const auto drain_until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < drain_until &&
         !std::all_of(streams.begin(), streams.end(), [](auto& s) { return s->ended; }))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  reading = false;
  reader.join();

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  size_t received = 0;
  for (auto& s : streams) received += s->ticks;
  // Every stream should see every tick: 3 000 events to 200 clients make 600 000.
  const size_t expected = emitted * static_cast<size_t>(clients);
  std::printf("clients %d, %d s, events %d/s to every stream\n", clients, seconds, kEventsPerSecond);
  std::printf("requests/s      %.0f (%zu commands, %zu failed)\n", static_cast<double>(all.size()) / elapsed_s,
              all.size(), failed.load());
  const double p50 = percentile(all, 0.5), p99 = percentile(all, 0.99);
  std::printf("latency         p50 %.2f ms, p99 %.2f ms\n", p50, p99);
  // The min keeps the unsigned subtraction from wrapping round should more ticks be counted than
  // expected.
  std::printf("events lost     %zu of %zu (target 0)\n", expected - std::min(expected, received), expected);
  std::printf("peak memory     %.1f MB (process, clients included; %.1f MB before the clients came)\n",
              static_cast<double>(status_kb("VmHWM:")) / 1024.0, static_cast<double>(rss_idle_kb) / 1024.0);

  // Idle tabs up to 1 000 streams, then single commands.
  auto more = open_streams(1000 - std::min<size_t>(1000, streams.size()), port, host, token);
  std::vector<double> idle;
  {
    // The inner block closes this connection before the server is stopped.
    Socket s(port);
    for (int i = 0; i < 50; ++i) {
      const auto t0 = Clock::now();
      if (!s.send(call) || s.read_response() != 200) break;
      idle.push_back(ms_between(t0, Clock::now()));
    }
  }
  std::printf("with %zu streams /ipc p50 %.2f ms, p99 %.2f ms (target 100 ms)\n", server->event_streams(),
              percentile(idle, 0.5), percentile(idle, 0.99));
  server->stop();
  streams.clear();
  more.clear();
  server.reset();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  // Only failed commands and lost events from the load phase decide between 0 and 2; latency and
  // memory figures do not affect the exit status.
  return failed == 0 && received >= expected ? 0 : 2;
}

}  // namespace
}  // namespace ondrix

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the clamp turns into the minimum of 1.
  const int seconds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 60, 1, 600);
  const int clients = std::clamp(argc > 2 ? std::atoi(argv[2]) : 200, 1, 1000);
  return ondrix::run(seconds, clients);
}
