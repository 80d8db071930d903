// The stdio transport of the real binary: JSON lines through pipes to a child
// `ondrix stdio`. Measures one-at-a-time round trips (p50 target 0.2 ms) and
// pipelined throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "build_paths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTargetP50Ms = 0.2;

// Works on a copy and cuts the index down: 101 samples give element 50 for p = 0.5 and element 99
// for p = 0.99.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// `ondrix stdio` as a child process with its own configuration folder.
class Child {
 public:
  Child() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ondrix-bench-XXXXXX").string();
    home_ = ::mkdtemp(tmpl.data());
    int in[2], out[2];
    // On this early return pid_ is still -1, so ok() reports the failure.
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Once copied to 0 and 1, the original pipe ends are closed in the child. If it kept in[1], it
    // would hold its own input open and never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> env_strings = {"XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                            "XDG_DATA_HOME=" + (home_ / "data").string()};
    // The two folder variables are left out of the inherited environment so that each appears
    // once, with the private value set above.
    for (char** e = environ; *e; ++e) {
      const std::string s = *e;
      if (!s.starts_with("XDG_CONFIG_HOME=") && !s.starts_with("XDG_DATA_HOME=")) env_strings.push_back(s);
    }
    std::vector<char*> envp;
    // Pointers are taken only when env_strings is complete, since adding a string could move the
    // others.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string bin = ONDRIX_BIN, sub = "stdio";
    char* argv[] = {bin.data(), sub.data(), nullptr};
    if (::posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of the child's input and the read end of its output.
    to_child_ = in[1];
    from_child_ = out[0];
    ::signal(SIGPIPE, SIG_IGN);
  }
  ~Child() {
    ::close(to_child_);  // end of input: the child answers what is left and exits
    std::string line;
    // Reading the remaining replies keeps the child from blocking on a full output pipe, which
    // would leave waitpid waiting for ever.
    for (int i = 0; i < 100000 && read_line(line);) ++i;
    ::close(from_child_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  bool ok() const { return pid_ > 0; }

  // A pipe may accept only part of the data, so writing goes on from where it stopped; it blocks
  // while the pipe is full.
  bool send(const std::string& data) {
    for (size_t at = 0; at < data.size();) {
      const ssize_t n = ::write(to_child_, data.data() + at, data.size() - at);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  // The next reply line (event lines are skipped); false when the child stops
  // answering for 10 s or exits.
  bool read_reply(std::string& line) {
    // Gives up after 1000 event lines in a row, so a child that sends nothing else cannot hold the
    // benchmark.
    for (int i = 0; i < 1000; ++i) {
      if (!read_line(line)) return false;
      if (!line.starts_with("{\"event\"")) return true;
    }
    return false;
  }

 private:
  bool read_line(std::string& line) {
    for (int i = 0; i < 100000; ++i) {
      // scanned_ marks how much of the buffer is known to hold no newline, so a long line arriving
      // in pieces is not searched from its start each time.
      const size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        line.assign(buffer_, 0, nl);
        buffer_.erase(0, nl + 1);
        // The text left after the erase has not been searched yet, so the scan starts again at 0.
        scanned_ = 0;
        return true;
      }
      scanned_ = buffer_.size();
      pollfd p{from_child_, POLLIN, 0};
      // The 10 s apply to each wait for more data, not to the whole line.
      if (::poll(&p, 1, 10000) <= 0) return false;
      char buf[65536];
      const ssize_t n = ::read(from_child_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }

  std::filesystem::path home_;
  pid_t pid_ = -1;
  int to_child_ = -1, from_child_ = -1;
  std::string buffer_;
  size_t scanned_ = 0;
};

std::string request(long id) {
  return "{\"id\":" + std::to_string(id) + ",\"cmd\":\"get_vault_root\",\"args\":{}}\n";
}

// The comma after the number matters: a reply to id 12 does not pass for id 1. The reply must
// begin with id and ok in this order.
bool is_ok_reply(const std::string& line, long id) {
  return line.starts_with("{\"id\":" + std::to_string(id) + ",\"ok\":true");
}

void BM_StdioRoundTrip(benchmark::State& state) {
  // Started before the timing loop, so launching the process is not part of any round trip.
  Child child;
  if (!child.ok()) {
    state.SkipWithError("cannot start ondrix stdio");
    return;
  }
  std::vector<double> ms;
  std::string line;
  long id = 0;
  for (auto _ : state) {
    ++id;
    const auto t0 = Clock::now();
    if (!child.send(request(id)) || !child.read_reply(line)) {
      state.SkipWithError("the child stopped answering");
      return;
    }
    // The time is taken before the reply is checked, so the comparison is not measured.
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!is_ok_reply(line, id)) {
      state.SkipWithError(("unexpected reply: " + line).c_str());
      return;
    }
  }
  const double p50 = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["p50_vs_target"] = p50 / kTargetP50Ms;
  // kIsRate divides the count by the elapsed time, which is wall time because of UseRealTime.
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  char label[128];
  std::snprintf(label, sizeof label, "p50 %.4f ms = %.2fx the %.1f ms target", p50, p50 / kTargetP50Ms, kTargetP50Ms);
  state.SetLabel(label);
}
BENCHMARK(BM_StdioRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Many requests in flight, as a busy page would send them.
void BM_StdioPipelined(benchmark::State& state) {
  const long batch = state.range(0);
  Child child;
  if (!child.ok()) {
    state.SkipWithError("cannot start ondrix stdio");
    return;
  }
  std::string line;
  long id = 0;
  for (auto _ : state) {
    std::string requests;
    // Ids run on across batches: with 256 requests the first batch uses 1 to 256, the next 257 to
    // 512. The whole batch is written before any reply is read.
    for (long i = 1; i <= batch; ++i) requests += request(id + i);
    if (!child.send(requests)) {
      state.SkipWithError("the child stopped reading");
      return;
    }
    for (long i = 0; i < batch; ++i) {
      // Only success is checked, not the id, so replies may come in any order.
      if (!child.read_reply(line) || line.find("\"ok\":true") == std::string::npos) {
        state.SkipWithError("the child stopped answering");
        return;
      }
    }
    id += batch;
  }
  state.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
}
// 256 is the batch size that state.range(0) returns; the time shown is for a whole batch, while
// commands_per_s counts single commands.
BENCHMARK(BM_StdioPipelined)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
