/*
 * Lets one process per folder act as the running instance and passes later launches on to it.
 * claim_single_instance decides by a file lock: the winner starts a SocketListener on a Unix
 * socket, a loser connects to that socket and sends its arguments and working folder as JSON. The
 * listener's thread reads until the sender shuts down its side, gives the launch to the callback
 * and only then answers. The listener owns the lock, so the claim lasts as long as that object
 * lives.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/unique_fd.h"
#include "util/json.h"

namespace ondrix::platform {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxMessage = 1 << 20;
constexpr int kConnectAttempts = 50;  // the primary may still be starting
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr int kIoTimeoutMs = 5000;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }


// Creates `folder` 0700 when missing and checks that it is a real folder
// owned by this user that nobody else can enter.
std::optional<std::string> ensure_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno_text("mkdir " + folder.string());
  // lstat does not follow a link, so a link to a fitting folder is refused too. An existing folder
  // passes only with all group and other bits clear: 0750 & 077 is 050, which is refused.
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return errno_text("lstat " + folder.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return folder.string() + " is not a private folder of this user";
  return std::nullopt;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the terminating zero as well, so a path exactly as long as the array is
  // already too long.
  if (path.native().size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

bool wait_fd(int fd, short events) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, kIoTimeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    if (!wait_fd(fd, POLLOUT)) return false;
    // MSG_NOSIGNAL turns a vanished reader into a failed send; without it SIGPIPE could end the
    // process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until end of stream (or `limit` bytes); nullopt on error or timeout.
std::optional<std::string> read_all(int fd, size_t limit) {
  std::string out;
  char buf[4096];
  // With `<=`, a text of exactly `limit` bytes still gets the recv that sees the end of the
  // stream: for a limit of 64, 64 bytes are returned and 65 give nullopt.
  while (out.size() <= limit) {
    if (!wait_fd(fd, POLLIN)) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
  return std::nullopt;
}

// at() throws on a missing key and get() on a wrong type, both as Json::exception, so a malformed
// message gives nullopt and does not end the listener's thread.
std::optional<Handover> parse_handover(const std::string& text) {
  try {
    const Json j = Json::parse(text);
    Handover h;
    h.cwd = j.at("cwd").get<std::string>();
    h.args = j.at("args").get<std::vector<std::string>>();
    return h;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

class SocketListener final : public InstanceListener {
 public:
  SocketListener(UniqueFd lock, UniqueFd listen_fd, std::function<void(Handover)> on_handover)
      : lock_(std::move(lock)), listen_(std::move(listen_fd)), on_handover_(std::move(on_handover)) {
    int pipe_fds[2];
    // The thread starts last, once both pipe ends are in place. Without a pipe, run() polls only
    // the socket and, when idle, notices stopping_ through its 500 ms timeout.
    if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
      wake_read_ = UniqueFd(pipe_fds[0]);
      wake_write_ = UniqueFd(pipe_fds[1]);
    }
    thread_ = std::thread([this] { run(); });
  }
  // The flag is set before the byte is written, so the woken loop sees it and ends. join() also
  // waits for a launch being handled, so the callback, which runs on that thread, must not destroy
  // the listener.
  ~SocketListener() override {
    stopping_ = true;
    if (wake_write_.valid()) (void)!::write(wake_write_.get(), "x", 1);
    thread_.join();
  }

 private:
  void run() {
    while (!stopping_) {
      pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(fds, wake_read_.valid() ? 2 : 1, 500) <= 0) continue;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn.valid() || !peer_is_us(conn.get())) continue;
      auto text = read_all(conn.get(), kMaxMessage);
      auto handover = text ? parse_handover(*text) : std::nullopt;
      // Closing without an answer makes hand_over on the other side return false, so that launch
      // tries again.
      if (!handover) continue;
      // Acknowledged once taken, so a launch that exits has been heard.
      on_handover_(std::move(*handover));
      write_all(conn.get(), "ok\n");
    }
  }

  UniqueFd lock_;  // held while this instance runs
  UniqueFd listen_;
  UniqueFd wake_read_, wake_write_;
  std::function<void(Handover)> on_handover_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Sends `self` to the primary; true once it acknowledged.
bool hand_over(const sockaddr_un& addr, const Handover& self) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  Json message = {{"args", self.args}, {"cwd", self.cwd}};
  // The message carries no length: the shutdown after it marks its end. Without that, read_all in
  // the primary would wait for more until its timeout while this side waits for the reply.
  if (!write_all(fd.get(), dump_compact(message))) return false;
  ::shutdown(fd.get(), SHUT_WR);
  auto reply = read_all(fd.get(), 64);
  return reply && reply->starts_with("ok");
}

}  // namespace

fs::path instance_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    return fs::path(runtime) / "com.ondrix.app";
  return fs::path("/tmp") / ("com.ondrix.app-" + std::to_string(::getuid()));
}

InstanceClaim claim_single_instance(const fs::path& folder, const Handover& self,
                                    std::function<void(Handover)> on_handover) {
  InstanceClaim claim;
  if (auto error = ensure_private_folder(folder)) {
    claim.error = *error;
    return claim;
  }
  const fs::path socket_path = folder / "instance.sock";
  const auto addr = socket_address(socket_path);
  if (!addr) {
    claim.error = "socket path too long: " + socket_path.string();
    return claim;
  }
  // The lock belongs to the open descriptor, so it goes when the process ends and a leftover file
  // claims nothing. O_CLOEXEC keeps executed programs from holding it on.
  UniqueFd lock(::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) {
    claim.error = errno_text("open instance.lock");
    return claim;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // Another instance holds the claim; it listens once it has started.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
      if (hand_over(*addr, self)) {
        claim.role = InstanceClaim::Role::HandedOver;
        return claim;
      }
      std::this_thread::sleep_for(kConnectPause);
    }
    claim.error = "the running instance does not answer on " + socket_path.string();
    return claim;
  }
  // The claim is ours: whatever socket is left belongs to an instance that ended.
  ::unlink(socket_path.c_str());
  UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The folder is private already; the socket is made owner-only as well.
  const bool bound = listen_fd.valid() &&
                     ::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 &&
                     ::chmod(socket_path.c_str(), 0600) == 0;
  if (!bound || ::listen(listen_fd.get(), 8) != 0) {
    claim.error = errno_text("listen on " + socket_path.string());
    return claim;
  }
  claim.role = InstanceClaim::Role::Primary;
  claim.listener = std::make_unique<SocketListener>(std::move(lock), std::move(listen_fd), std::move(on_handover));
  return claim;
}

}  // namespace ondrix::platform
