/*
 * Runs serve mode from start to exit. It routes the stop signals to a pipe, starts the server,
 * prints its address, opens the browser on a launch page if asked to, and then blocks until a
 * signal or should_stop ends the wait. The signal handler and the waiting thread meet through the
 * pipe and one global descriptor, so just one StopSignals may be alive at a time. On the way out
 * the server stops before the launch page is removed.
 */
#include "app/serve/serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "app/serve/launch_page.h"
#include "app/serve/serve_server.h"

extern char** environ;

namespace ondrix {
namespace {

// The write end of the pipe the signal handler wakes run_serve() through.
std::atomic<int> g_signal_fd{-1};

void on_stop_signal(int) {
  // The handler can interrupt code between a failed call and its look at errno, so the value is
  // put back.
  const int saved = errno;
  const int fd = g_signal_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe makes this non-blocking write fail, which loses nothing: one waiting byte is
    // enough to wake wait().
    [[maybe_unused]] auto n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

// Routes SIGINT and SIGTERM to a pipe while alive.
class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
    // Published before the handlers are installed, so the first signal already finds the pipe. The
    // destructor goes the other way round.
    g_signal_fd = fds_[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &old_int_);
    ::sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
    g_signal_fd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Waits for a signal, or for `should_stop` to return true when given.
  void wait(const std::function<bool()>& should_stop) {
    pollfd p{fds_[0], POLLIN, 0};
    for (;;) {
      // With should_stop, poll() returns every 100 ms to ask it; without it, -1 sleeps until a
      // signal. EINTR just loops, and the next poll() sees the byte.
      const int ready = ::poll(&p, 1, should_stop ? 100 : -1);
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) return;
      if (should_stop && should_stop()) return;
    }
  }

 private:
  int fds_[2] = {-1, -1};
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// Starts `xdg-open target` detached from this process; any failure is ignored.
void open_in_browser(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  // The server ignores SIGPIPE, and ignored signals stay ignored across exec, so the child gets
  // the defaults back.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  // In its own session the browser is not hit by a Ctrl+C typed in this terminal.
  flags |= POSIX_SPAWN_SETSID;
#endif
  posix_spawnattr_setflags(&attr, flags);
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "xdg-open", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Reaps the child so it leaves no zombie, without holding up serving until it exits.
  if (rc == 0) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

int run_serve(Dispatcher& dispatcher, const ServeOptions& options) {
  if (options.address != "127.0.0.1")
    std::cerr << "warning: serving on " << options.address
              << " instead of 127.0.0.1; other machines may be able to reach this address\n";
  try {
    // Declared before the server, so a signal during startup waits in the pipe and ends wait() at
    // once.
    StopSignals signals;
    serve::ServeServer server(dispatcher, options);
    try {
      server.start();
    } catch (const std::exception& e) {
      std::cerr << "无法启动服务：" << e.what() << "\n";
      return 1;
    }
    std::cout << "Ondrix is serving " << server.url() << std::endl;
    std::optional<std::filesystem::path> launch_page;
    if (options.open_browser) {
      launch_page = serve::write_launch_page(server.url(), server.port());
      if (launch_page)
        open_in_browser(launch_page->string());
      else
        std::cerr << "无法写入启动页面，请在浏览器中打开上面的地址\n";
    }
    signals.wait(options.should_stop);
    server.stop();
    if (launch_page) {
      std::error_code ignored;
      std::filesystem::remove(*launch_page, ignored);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "serve: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace ondrix
