// Start-up and opening on vaults with the shape of real ones (real_shape_vault.h),
// each figure measured in the same run beside a peer program over the same
// files, in one `ondrix stdio` process per round:
//   ondrix --version (whole process)        vs rg --version                       <= 3x
//   cold open (no caches)                   vs rg -c '\[\[' DIR                   <= 2x
//   warm open (the same vault opened again in that process)
//                                           vs find DIR -type f -printf '%s %T@'  <= 2x
//   warm open in a new process (the caches the first one left)
//                                           vs the same find                      <= 2x
//   get_all_notes                           vs the same bytes through a pipe      <= 3x
//   peak memory with the vault open         (VmHWM of the stdio process)          <= 250 MB
// Usage: real_vault_bench [N...]            (default: 10000 30000)
//        real_vault_bench --generate DIR N  (writes the generated vault of N notes)
// ONDRIX_BIN (compiled in) is the program measured; with ONDRIX_BEFORE set
// to another build of it, that one is measured too, in the same rounds, and
// its rows are marked "(before)".
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "real_shape_vault.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct PeerRun {
  double wall_ms = -1;
  long peak_kb = 0;
  double cpu_ms = -1;  // user + system
};

double cpu_ms_of(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs a program to its end with /dev/null as input and output.
PeerRun run_peer(std::vector<std::string> argv) {
  auto args = c_strings(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto start = Clock::now();
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return PeerRun{ms_since(start), usage.ru_maxrss, cpu_ms_of(usage)};
}

// Writes `bytes` bytes into a pipe that this process reads to the end.
double pipe_peer(size_t bytes) {
  std::vector<std::string> argv = {"dd", "if=/dev/zero", "bs=1M", "count=" + std::to_string(bytes >> 20),
                                   "status=none"};
  auto args = c_strings(argv);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid;
  const auto start = Clock::now();
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  std::vector<char> buf(1 << 20);
  while (::read(fds[0], buf.data(), buf.size()) > 0) {
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ms_since(start);
}

// One `ondrix stdio` process with a private configuration folder.
class Stdio {
 public:
  Stdio(const std::string& program, const fs::path& home) {
    std::vector<std::string> argv = {program, "stdio"};
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(), "PATH=/usr/bin:/bin"};
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Stdio() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (from_ >= 0) ::close(from_);
  }
  bool started() const { return pid_ > 0; }

  struct Answer {
    double ms = -1;
    size_t bytes = 0;
    bool ok = false;
    double cpu_ms = -1;  // user + system of the process while it answered
  };
  // Sends one request and reads up to the end of its reply line.
  Answer request(const std::string& cmd, const std::string& args_json) {
    const int id = ++id_;
    const std::string line = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":" + args_json + "}\n";
    const std::string marker = "{\"id\":" + std::to_string(id) + ",";
    const double cpu_start = cpu_ms();
    const auto start = Clock::now();
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    // Only the head of each line is kept, so the client's own memory does
    // not grow with a long answer (the peers' output is read and dropped too).
    for (;;) {
      if (pending_ == 0) {
        const ssize_t n = ::read(from_, chunk_, sizeof chunk_);
        if (n <= 0) return {};
        offset_ = 0;
        pending_ = static_cast<size_t>(n);
      }
      const char* begin = chunk_ + offset_;
      const char* nl = static_cast<const char*>(std::memchr(begin, '\n', pending_));
      const size_t take = nl ? static_cast<size_t>(nl - begin) + 1 : pending_;
      if (head_.size() < kHead) head_.append(begin, std::min(take, kHead - head_.size()));
      line_bytes_ += take;
      offset_ += take;
      pending_ -= take;
      if (!nl) continue;
      const bool mine = head_.compare(0, marker.size(), marker) == 0;
      Answer a{ms_since(start), line_bytes_, mine && head_.compare(marker.size(), 10, "\"ok\":true,") == 0,
               cpu_ms() - cpu_start};
      head_.clear();
      line_bytes_ = 0;
      if (mine) return a;  // events and other replies are passed over
    }
  }

  // User + system time of the process so far (clock-tick resolution).
  double cpu_ms() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoul(f);
      if (i == 15) stime = std::stoul(f);
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  long peak_kb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string l;
    while (std::getline(in, l))
      if (l.starts_with("VmHWM:")) return std::stol(l.substr(6));
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int id_ = 0;
  static constexpr size_t kHead = 64;
  std::string head_;  // the start of the line being read
  size_t line_bytes_ = 0;
  char chunk_[1 << 16];
  size_t offset_ = 0, pending_ = 0;  // unread bytes of chunk_
};

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void row(const char* work, double ours, const char* unit, const std::string& peer, double theirs, double target) {
  const double ratio = theirs > 0 ? ours / theirs : 0;
  std::printf("| %-34s | %9.1f %-2s | %-40s | %8.1f %-2s | %5.2fx | <= %.1fx | %-6s |\n", work, ours, unit,
              peer.c_str(), theirs, unit, ratio, target, ratio > 0 && ratio <= target ? "ok" : "MISSED");
}

// The CPU time (user + system) beside the peer's, which holds better than
// wall time on a loaded machine.
void cpu_row(double ours, double theirs) {
  std::printf("|   %-32s | %9.1f ms | %-40s | %8.1f ms | %5.2fx |\n", "cpu time (user+sys)", ours, "", theirs,
              theirs > 0 ? ours / theirs : 0);
}

void header() {
  std::printf("| %-34s | %12s | %-40s | %11s | %6s | %7s | %-6s |\n", "work", "measured", "peer over the same files",
              "peer", "ratio", "target", "");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(14, '-').c_str(),
              std::string(42, '-').c_str(), std::string(13, '-').c_str(), std::string(8, '-').c_str(),
              std::string(9, '-').c_str(), std::string(8, '-').c_str());
}

// The programs measured: this build, and the earlier one when given.
struct Program {
  std::string path;
  std::string mark;  // appended to the row names
};

std::vector<Program> programs() {
  std::vector<Program> out = {{ONDRIX_BIN, ""}};
  if (const char* before = std::getenv("ONDRIX_BEFORE"); before && *before) out.push_back({before, " (before)"});
  return out;
}

void version_rows() {
  const auto progs = programs();
  std::vector<std::vector<double>> ours(progs.size()), ours_kb(progs.size());
  std::vector<double> theirs;
  for (int i = 0; i < 9; ++i) {
    for (size_t p = 0; p < progs.size(); ++p) {
      const PeerRun o = run_peer({progs[p].path, "--version"});
      ours[p].push_back(o.wall_ms);
      ours_kb[p].push_back(static_cast<double>(o.peak_kb));
    }
    theirs.push_back(run_peer({"rg", "--version"}).wall_ms);
  }
  for (size_t p = 0; p < progs.size(); ++p) {
    row(("ondrix --version" + progs[p].mark).c_str(), median(ours[p]), "ms", "rg --version", median(theirs), 3.0);
    std::printf("|   %-32s | %9.1f MB |\n", "peak memory of that process", median(ours_kb[p]) / 1024);
  }
}

void vault_rows(size_t n, const fs::path& base) {
  const fs::path root = base / ("vault-" + std::to_string(n));
  auto t0 = Clock::now();
  ondrix::bench::generate_real_shape_vault(root, n);
  uintmax_t bytes = 0;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) bytes += e.file_size(), ++files;
  std::printf("\n%zu notes, %.1f MB, generated in %.0f ms (load average %s)\n", files,
              static_cast<double>(bytes) / 1e6, ms_since(t0), [] {
                std::ifstream in("/proc/loadavg");
                static std::string one;
                in >> one;
                return one.c_str();
              }());
  run_peer({"rg", "-c", "\\[\\[", root.string()});  // the page cache warm for everyone alike

  const auto progs = programs();
  struct Figures {
    std::vector<double> cold, warm, all, peak, cold_cpu, warm_cpu, all_cpu, restart, restart_cpu;
    size_t answer_bytes = 0;
  };
  std::vector<Figures> fig(progs.size());
  std::vector<double> rg, find, pipe, rg_cpu, find_cpu;
  for (int round = 0; round < 3; ++round) {
    const PeerRun r = run_peer({"rg", "-c", "\\[\\[", root.string()});
    const PeerRun f = run_peer({"find", root.string(), "-type", "f", "-printf", "%s %T@\\n"});
    rg.push_back(r.wall_ms);
    rg_cpu.push_back(r.cpu_ms);
    find.push_back(f.wall_ms);
    find_cpu.push_back(f.cpu_ms);
    for (size_t p = 0; p < progs.size(); ++p) {
      const fs::path home = base / ("home-" + std::to_string(n));
      fs::remove_all(home);  // no caches: a cold open
      fs::create_directories(home / "config");
      const std::string open_args = "{\"path\":" + json_string(root.string()) + "}";
      Stdio::Answer c, w, a, r;
      {
        Stdio ondrix(progs[p].path, home);
        if (!ondrix.started()) {
          std::printf("cannot start %s\n", progs[p].path.c_str());
          return;
        }
        c = ondrix.request("open_vault", open_args);
        w = ondrix.request("open_vault", open_args);
        a = ondrix.request("get_all_notes", "{}");
        fig[p].peak.push_back(static_cast<double>(ondrix.peak_kb()) / 1024);
      }
      {
        // Started again: the caches left by the first process are valid.
        Stdio again(progs[p].path, home);
        r = again.request("open_vault", open_args);
      }
      if (!c.ok || !w.ok || !a.ok || !r.ok) {
        std::printf("a request failed (cold %d, warm %d, get_all_notes %d, new process %d)\n", c.ok, w.ok, a.ok,
                    r.ok);
        return;
      }
      if (p == 0) pipe.push_back(pipe_peer(a.bytes));
      fig[p].cold.push_back(c.ms);
      fig[p].warm.push_back(w.ms);
      fig[p].all.push_back(a.ms);
      fig[p].cold_cpu.push_back(c.cpu_ms);
      fig[p].warm_cpu.push_back(w.cpu_ms);
      fig[p].all_cpu.push_back(a.cpu_ms);
      fig[p].restart.push_back(r.ms);
      fig[p].restart_cpu.push_back(r.cpu_ms);
      fig[p].answer_bytes = a.bytes;
    }
  }
  for (size_t p = 0; p < progs.size(); ++p) {
    const std::string label = std::to_string(n / 1000) + "k" + progs[p].mark;
    row(("cold open, " + label).c_str(), median(fig[p].cold), "ms", "rg -c '\\[\\[' DIR", median(rg), 2.0);
    cpu_row(median(fig[p].cold_cpu), median(rg_cpu));
    row(("warm open, " + label).c_str(), median(fig[p].warm), "ms", "find DIR -type f -printf '%s %T@\\n'",
        median(find), 2.0);
    cpu_row(median(fig[p].warm_cpu), median(find_cpu));
    row(("warm open in a new process, " + label).c_str(), median(fig[p].restart), "ms",
        "find DIR -type f -printf '%s %T@\\n'", median(find), 2.0);
    cpu_row(median(fig[p].restart_cpu), median(find_cpu));
    char pipe_label[64];
    std::snprintf(pipe_label, sizeof pipe_label, "writing %.1f MB to a pipe",
                  static_cast<double>(fig[p].answer_bytes) / 1e6);
    row(("get_all_notes, " + label).c_str(), median(fig[p].all), "ms", pipe_label, median(pipe), 3.0);
    std::printf("|   %-32s | %9.1f ms |\n", "cpu time (user+sys)", median(fig[p].all_cpu));
    const double mb = median(fig[p].peak);
    std::printf("| %-34s | %9.1f MB | %-40s | %11s | %6s | <= 250 MB | %-6s |\n",
                ("peak memory, " + label + " open").c_str(), mb, "-", "-", "-", mb <= 250 ? "ok" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--generate") == 0)
    return ondrix::bench::generate_real_shape_vault(argv[2], std::stoul(argv[3])), 0;
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[i], &end, 10);
    if (n == 0 || *end != '\0') {
      std::fprintf(stderr, "usage: %s [NOTES...]   (default 10000 30000)\n       %s --generate DIR NOTES\n", argv[0],
                   argv[0]);
      return 2;
    }
    sizes.push_back(n);
  }
  if (sizes.empty()) sizes = {10000, 30000};
  std::string tmpl = (fs::temp_directory_path() / "ondrix-real-vault-bench-XXXXXX").string();
  const fs::path base = ::mkdtemp(tmpl.data());
  std::printf("real-shape vault bench in %s, %u cores; medians of 3 rounds (9 for --version)\n", base.c_str(),
              std::thread::hardware_concurrency());
  header();
  version_rows();
  for (size_t n : sizes) vault_rows(n, base);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
