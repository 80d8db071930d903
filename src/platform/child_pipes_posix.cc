/*
 * Starts a child with four pipes: three for its standard streams and one that wakes blocked
 * readers. spawn_piped prepares the environment, program path and descriptors, then hands the
 * parent's ends to a PipedChild. Readers poll their stream together with the wake pipe, while
 * input goes through a non-blocking pipe under a deadline. The child's end is collected once, by
 * polling or by killing, and its status is kept for later calls.
 */
#include "platform/child_pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/path_search.h"

extern char** environ;

namespace ondrix::platform {
namespace {

// Inherited variables that `extra` also names are left out before `extra` is appended. An
// inherited PATH=/bin with an extra PATH of /opt/bin therefore yields just PATH=/opt/bin.
std::vector<std::string> environment_with(const EnvVars& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : extra) replaced = replaced || n == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [n, v] : extra) env.push_back(n + "=" + v);
  return env;
}

std::string path_of(const std::vector<std::string>& env) {
  for (const auto& e : env)
    if (e.rfind("PATH=", 0) == 0) return e.substr(5);
  return {};
}

// The pointers refer to the strings in `v`, which must stay alive and unchanged until the spawn is
// done. The closing null ends the list as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Close-on-exec keeps the ends out of other programs started meanwhile; a stray copy of a write
// end would hold back the end of the stream.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = UniqueFd(fds[0]);
  write_end = UniqueFd(fds[1]);
  return true;
}

// An exit code of 3 stays 3, while death by SIGKILL (9) gives 137, as shells report it.
std::optional<int> decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

PipedChild::PipedChild(int pid, UniqueFd in, UniqueFd out, UniqueFd err, UniqueFd wake_read,
                       UniqueFd wake_write)
    : pid_(pid),
      in_(std::move(in)),
      out_(std::move(out)),
      err_(std::move(err)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)) {}

PipedChild::~PipedChild() {
  if (!reaped_) kill_and_wait();
}

// On false, part of the bytes may already have reached the child.
bool PipedChild::write_input(std::string_view bytes, std::chrono::milliseconds limit) {
  if (!in_.valid()) return false;
  // A child that closed its input must not take this process down with
  // SIGPIPE: block it for this thread and swallow the one the write raised.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  // One deadline covers the whole call; a partial write does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The input is non-blocking: wait until the child reads, or give up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{in_.get(), POLLOUT, 0};
        // On a timeout poll returns 0 and errno still holds the EAGAIN of the write, so the call
        // gives up. A child that closed its end also ends the wait, and the next write then
        // reports EPIPE.
        if (left.count() > 0 && (::poll(&fd, 1, static_cast<int>(left.count())) > 0 || errno == EINTR))
          continue;
        ok = false;
        break;
      }
      ok = false;
      if (errno == EPIPE) {
        const timespec zero{0, 0};
        // The pending SIGPIPE has to be taken before the old mask returns below, or it would be
        // delivered then.
        while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
      break;
    }
    // A write may take only part: of 100000 bytes with 65536 accepted, 34464 remain for the next
    // round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return ok;
}

long PipedChild::read(Stream stream, char* buffer, size_t size) {
  const int fd = stream == Stream::out ? out_.get() : err_.get();
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Tested before the data, so an interrupt wins even when output is waiting.
    if (fds[1].revents) return -1;
    if (!fds[0].revents) continue;
    // A hang-up also counts as ready; read then hands out what is left in the pipe and finally 0.
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

void PipedChild::interrupt_reads() {
  // The wake pipe stays readable from now on, so every read returns at once.
  if (wake_write_.valid()) {
    const char byte = 1;
    while (::write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    // Closing makes a second call do nothing, and the hang-up it causes also keeps the read end
    // ready.
    wake_write_.close();
  }
}

std::optional<int> PipedChild::try_exit_status() {
  // A reaped pid may be given to another process, so the stored status is used instead of a second
  // wait.
  if (reaped_) return status_;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = decode_status(status);
    return status_;
  }
  // Covers a child still running and a failed waitpid alike.
  return std::nullopt;
}

std::optional<int> PipedChild::kill_and_wait() {
  in_.close();
  // The group first: a launcher (a shell, npx) may have left the real server
  // as its own child.
  ::kill(-pid_, SIGKILL);
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // Set even when waitpid fails, so the destructor does not try again; the status then stays
    // empty.
    reaped_ = true;
    if (r == pid_) status_ = decode_status(status);
  }
  return status_;
}

std::variant<std::unique_ptr<PipedChild>, std::string> spawn_piped(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return std::string(std::strerror(ENOENT));
  auto env = environment_with(options.env);
  auto argv = options.argv;
  // posix_spawn does no PATH search, so a bare name is resolved here against the child's PATH,
  // which `options.env` may have changed. A name with a slash is used as it stands.
  if (argv[0].find('/') == std::string::npos) {
    auto found = find_in_path(argv[0], path_of(env));
    if (!found) return std::string(std::strerror(ENOENT));
    argv[0] = found->string();
  }

  UniqueFd in_read, in_write, out_read, out_write, err_read, err_write, wake_read, wake_write;
  if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) ||
      !make_pipe(err_read, err_write) || !make_pipe(wake_read, wake_write))
    return std::string(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The copies made by dup2 lack close-on-exec, so streams 0 to 2 survive into the new program.
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // Must follow the dup2 actions, since it closes the pipe ends they copy from.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise carry over into the new program.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group 0 means a new group numbered like the child's pid, which is what lets kill_and_wait
  // signal -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETPGROUP);
  // Taken only after argv[0] has its final value, as assigning to it later could move its text.
  auto c_argv = c_strings(argv);
  auto c_env = c_strings(env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) return std::string(std::strerror(rc));
  // Only the child keeps these ends; the end of its output shows once it exits.
  in_read.close();
  // While this process held a write end, the reader would never see the end of the stream.
  out_write.close();
  ::fcntl(in_write.get(), F_SETFL, ::fcntl(in_write.get(), F_GETFL) | O_NONBLOCK);
  err_write.close();
  return std::make_unique<PipedChild>(pid, std::move(in_write), std::move(out_read),
                                      std::move(err_read), std::move(wake_read),
                                      std::move(wake_write));
}

}  // namespace ondrix::platform
