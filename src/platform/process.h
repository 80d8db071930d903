#pragma once
// Child processes with piped output: start one (optionally in a process group
// of its own), read its pipes, wait for its exit code, end a whole group.
// One implementation per system (process_posix.cc).
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ondrix::platform {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

struct SpawnOptions {
  // argv[0] is the program: a path, or a bare name looked up in the PATH the
  // child gets (the inherited one, or the one in `env`).
  std::vector<std::string> argv;
  std::string cwd;  // empty: the caller's working folder
  EnvVars env;      // added to the inherited environment, replacing equal names
  bool pipe_stdout = true;  // false: inherited
  bool pipe_stderr = true;  // false: inherited
  // Standard input is always /dev/null: the caller's own input may be a
  // command channel that a child must not read from.
  bool own_process_group = false;  // the child leads a new group (pgid == pid)
};

// A read end of a pipe, closed when destroyed.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(int fd) : fd_(fd) {}
  PipeReader(PipeReader&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  PipeReader& operator=(PipeReader&& o) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Blocks until some bytes arrive; returns how many (0 at the end of the
  // stream), or -1 on a read error. Retries interrupted reads.
  long read_some(char* buffer, size_t size);
  void close();

 private:
  int fd_ = -1;
};

// A started child. Destroying it does not wait for or kill the process; call
// wait() to reap it.
class Child {
 public:
  Child(int pid, PipeReader out, PipeReader err)
      : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) noexcept = default;

  int pid() const { return pid_; }
  // The pipes, when requested; each can be moved out to a reader thread.
  PipeReader& stdout_pipe() { return out_; }
  PipeReader& stderr_pipe() { return err_; }

  // Waits (no time limit) for the exit: the exit status, or 128 + the signal
  // number when a signal ended the process (the shell convention); nullopt
  // when waiting fails.
  std::optional<int> wait();

 private:
  int pid_;
  PipeReader out_;
  PipeReader err_;
};

// Starts a child; on failure the system's error text.
std::variant<Child, std::string> spawn(const SpawnOptions& options);

// Sends SIGTERM to every process of group `pgid`, waits up to `grace` for the
// group to disappear, then sends SIGKILL to whatever is left.
void kill_process_group(int pgid, std::chrono::milliseconds grace);

// Whether any process of group `pgid` still exists (one that may be signalled).
bool process_group_alive(int pgid);

// Output of a finished child.
struct Captured {
  std::optional<int> code;  // as Child::wait()
  std::string out;
  std::string err;
  bool timed_out = false;  // killed at the deadline
  bool truncated = false;  // output beyond the cap was dropped
};

// Bounds for run_captured. A child still running at the deadline is killed
// (with its whole group when it leads one); output past `max_bytes` per
// stream is read and dropped.
struct CaptureLimits {
  std::optional<std::chrono::milliseconds> timeout;
  size_t max_bytes = static_cast<size_t>(-1);
};

// Runs a child to its end, reading both pipes at once so neither can fill up.
// nullopt when it cannot be started.
std::optional<Captured> run_captured(SpawnOptions options, const CaptureLimits& limits = {});

}  // namespace ondrix::platform
