/*
 * Starts child processes with posix_spawn, captures their output and signals process groups. spawn
 * prepares the environment, program path, pipes and attributes, then returns a Child with the pid
 * and the read ends, or an error text. run_captured builds on it: it polls both pipes until they
 * close or the deadline passes, then reaps the child through Child::wait. Pipe and PipeReader own
 * their descriptors and mark an empty slot with -1, so ownership can move without a double close.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/path_search.h"

extern char** environ;

namespace ondrix::platform {
namespace {

// The inherited environment with `extra` added; a later equal name wins.
std::vector<std::string> child_environment(const EnvVars& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : extra) replaced = replaced || n == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [n, v] : extra) env.push_back(n + "=" + v);
  return env;
}

// The '=' must follow the name directly, so asking for PATH skips PATHEXT=x. Unset and empty both
// give an empty string.
std::string env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env)
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return {};
}

// The pointers borrow the strings' own storage, so `v` must stay alive and unchanged while they
// are used.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

bool open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = fds[1];
  return true;
}

// RAII holders for the spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

PipeReader& PipeReader::operator=(PipeReader&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

PipeReader::~PipeReader() { close(); }

void PipeReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

long PipeReader::read_some(char* buffer, size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137. Reaping frees the pid for reuse,
// so signal the child before this.
std::optional<int> Child::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

std::variant<Child, std::string> spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return std::string(std::strerror(EINVAL));
  auto env = child_environment(options.env);
  auto argv = options.argv;
  if (argv[0].find('/') == std::string::npos) {
    // posix_spawn does no PATH search, so a bare name is resolved here, using the child's PATH,
    // including any override from options.env.
    auto found = find_in_path(argv[0], env_value(env, "PATH"));
    if (!found) return std::string(std::strerror(ENOENT));
    argv[0] = found->string();
  }

  Pipe out, err;
  if ((options.pipe_stdout && !open_pipe(out)) || (options.pipe_stderr && !open_pipe(err)))
    return std::string(std::strerror(errno));

  SpawnSetup setup;
  auto* actions = &setup.actions;
  posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  if (out.write >= 0) posix_spawn_file_actions_adddup2(actions, out.write, 1);
  if (err.write >= 0) posix_spawn_file_actions_adddup2(actions, err.write, 2);
  // Runs before the exec, so a relative argv[0] with a slash is resolved against this folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(actions, options.cwd.c_str());
  // Nothing else of this process (sockets, other children's pipes) leaks in.
  posix_spawn_file_actions_addclosefrom_np(actions, 3);

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child leader of a new group whose id is its pid, the value
    // kill_process_group expects.
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  // Ignored signals (SIGPIPE in servers) would otherwise stay ignored in the child.
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, flags);

  auto c_argv = c_strings(argv);
  auto c_env = c_strings(env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), actions, &setup.attr, c_argv.data(),
                               c_env.data());
  if (rc != 0) return std::string(std::strerror(rc));

  // Taking the read ends out leaves -1 behind, so the Pipe destructors close only the write ends.
  // This process must not keep those open, or its readers would never see end of file.
  PipeReader out_reader(std::exchange(out.read, -1));
  PipeReader err_reader(std::exchange(err.read, -1));
  return Child(pid, std::move(out_reader), std::move(err_reader));
}

void kill_process_group(int pgid, std::chrono::milliseconds grace) {
  // kill(-1) would reach every process this user may signal, and 0 the caller's own group.
  if (pgid <= 1) return;
  if (::kill(-pgid, SIGTERM) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(-pgid, 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pgid, SIGKILL);
}

bool process_group_alive(int pgid) { return pgid > 1 && ::kill(-pgid, 0) == 0; }

std::optional<Captured> run_captured(SpawnOptions options, const CaptureLimits& limits) {
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto started = spawn(options);
  auto* child = std::get_if<Child>(&started);
  if (!child) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      limits.timeout ? std::optional(Clock::now() + *limits.timeout) : std::nullopt;
  Captured result;
  PipeReader* readers[2] = {&child->stdout_pipe(), &child->stderr_pipe()};
  std::string* sinks[2] = {&result.out, &result.err};
  char buffer[8192];
  while (readers[0]->valid() || readers[1]->valid()) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      // The cast drops fractions, so one is added to avoid waking early: 5.7 ms left becomes 5,
      // then a wait of 6. Longer waits are capped at a minute and the loop polls again.
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 60000));
    }
    pollfd fds[2];
    nfds_t n = 0;
    // Maps poll slots back to readers: with stdout closed, stderr sits in slot 0 and which[0] is
    // 1.
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!readers[i]->valid()) continue;
      fds[n] = {readers[i]->fd(), POLLIN, 0};
      which[n++] = i;
    }
    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // A closed writer may report POLLHUP without POLLIN; reading then returns 0 and retires the
      // pipe.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const long got = readers[which[k]]->read_some(buffer, sizeof buffer);
      if (got <= 0) {
        readers[which[k]]->close();
        continue;
      }
      std::string& sink = *sinks[which[k]];
      // With max_bytes 10 and 8 stored, room is 2: of 5 new bytes 2 are kept. Reading continues
      // past the cap so the child does not block on a full pipe.
      const size_t room = limits.max_bytes - std::min(limits.max_bytes, sink.size());
      if (static_cast<size_t>(got) > room) result.truncated = true;
      sink.append(buffer, std::min(room, static_cast<size_t>(got)));
    }
  }
  if (result.timed_out) {
    // Whatever the child started goes with it when it leads a group.
    ::kill(options.own_process_group ? -child->pid() : child->pid(), SIGKILL);
  }
  // After an early exit from the loop a pipe may still be open; closing it keeps a writing child
  // from blocking on it during wait().
  readers[0]->close();
  readers[1]->close();
  result.code = child->wait();
  return result;
}

}  // namespace ondrix::platform
