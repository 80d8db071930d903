#pragma once
// A child process talked to over all three standard streams: its input is a
// pipe the caller writes to, its output and error streams are pipes the
// caller reads. Reads can be interrupted from another thread, so reader
// threads never outlive the child's owner even when a grandchild keeps a
// pipe open. One implementation per system (child_pipes_posix.cc).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace ondrix::platform {

// Not movable: reader threads hold on to it.
class PipedChild {
 public:
  PipedChild(int pid, UniqueFd in, UniqueFd out, UniqueFd err, UniqueFd wake_read,
             UniqueFd wake_write);
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  // Kills and reaps the child when that has not happened yet.
  ~PipedChild();

  int pid() const { return pid_; }

  // Writes all of `bytes` to the child's input within `limit`; false when
  // the child no longer reads it or the time ran out (never raises SIGPIPE).
  // Not for concurrent use.
  bool write_input(std::string_view bytes, std::chrono::milliseconds limit);

  enum class Stream { out, err };
  // Blocks until bytes arrive on the stream; returns how many, 0 at its end,
  // -1 on a read error or after interrupt_reads(). Each stream may have its
  // own reading thread.
  long read(Stream stream, char* buffer, size_t size);
  // Makes every pending and later read() return -1 at once.
  void interrupt_reads();

  // The exit status (as Child::wait) when the child has ended; never blocks.
  std::optional<int> try_exit_status();
  // Forcibly ends the child and its process group, then reaps it; returns
  // the exit status. Harmless when it has already ended.
  std::optional<int> kill_and_wait();

 private:
  int pid_;
  bool reaped_ = false;
  std::optional<int> status_;
  UniqueFd in_;
  UniqueFd out_;
  UniqueFd err_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
};

// Starts `options.argv` (looked up in the child's PATH like spawn()) with the
// inherited environment plus `options.env`, in a process group of its own.
// `options.pipe_*` and `own_process_group` are ignored: every stream is piped.
// On failure the system's error text.
std::variant<std::unique_ptr<PipedChild>, std::string> spawn_piped(const SpawnOptions& options);

}  // namespace ondrix::platform
