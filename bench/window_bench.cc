// Memory of the desktop window against the same page in a browser: peak PSS
// of the window process with WebKit's web and network processes (the sample
// vault open) beside peak PSS of every headless Chromium process showing the
// page from `ondrix serve`. Target: window / browser <= 1.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/sample_vault.h"
#include "build_paths.h"
#include "platform/path_search.h"
#include "platform/process.h"
#include "util/embedded_files.h"
#include "util/json.h"

namespace fs = std::filesystem;
using namespace ondrix;

namespace {

constexpr auto kSettle = std::chrono::seconds(12);  // sampled from start for this long
// At this spacing a run takes at most 60 samples (12 s / 200 ms), fewer in practice because
// reading /proc takes time too.
constexpr auto kSampleEvery = std::chrono::milliseconds(200);

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `root` and every process below it.
std::set<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process directories are the all-digit names; entries such as "meminfo" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // The command name stands in parentheses and may itself hold spaces or ")", so the last ")" is
    // the anchor: "42 (a) b) S 7" leaves "S 7", state S and parent 7. A process that ended since
    // the listing reads as empty text and is skipped here.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    int ppid;
    if (rest >> state >> ppid) children[ppid].push_back(std::stoi(name));
  }
  // Walks down from `root` through the parent-to-children map. `root` is in the result even if it
  // has already exited, and the insert check stops a pid from being expanded twice.
  std::set<int> tree;
  std::vector<int> todo = {root};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    if (!tree.insert(pid).second) continue;
    for (int c : children[pid]) todo.push_back(c);
  }
  return tree;
}

// Proportional set size of one process in KiB (0 when it is gone).
long pss_kib(int pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  // The colon keeps lines such as "Pss_Anon:" from matching. For "Pss:   1234 kB", stol skips the
  // blanks and stops at the unit, giving 1234.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  return 0;
}

// Both fields come from the same sample, so `processes` is the count at the memory peak, not the
// highest count seen.
struct Peak {
  long kib = 0;
  size_t processes = 0;
};

// Samples the tree of `root` for kSettle and keeps the largest total.
Peak sample_peak(int root) {
  Peak peak;
  const auto end = std::chrono::steady_clock::now() + kSettle;
  while (std::chrono::steady_clock::now() < end) {
    long total = 0;
    const auto tree = process_tree(root);
    // PSS divides each shared page among the processes mapping it, so adding up the tree does not
    // count shared libraries several times.
    for (int pid : tree) total += pss_kib(pid);
    if (total > peak.kib) peak = {total, tree.size()};
    std::this_thread::sleep_for(kSampleEvery);
  }
  return peak;
}

// Starts a child as leader of its own process group, which stop() relies on to reach its helpers
// as well. Pass `pipe_out` when read_line() is to be used on the child. A failed start is reported
// on stderr and gives nullopt.
std::optional<platform::Child> start(std::vector<std::string> argv, platform::EnvVars env, bool pipe_out = false) {
  platform::SpawnOptions o;
  o.argv = std::move(argv);
  o.env = std::move(env);
  o.pipe_stdout = pipe_out;
  o.pipe_stderr = false;
  o.own_process_group = true;
  auto started = platform::spawn(o);
  if (auto* error = std::get_if<std::string>(&started)) {
    std::fprintf(stderr, "cannot start %s: %s\n", o.argv[0].c_str(), error->c_str());
    return std::nullopt;
  }
  return std::move(std::get<platform::Child>(started));
}

// Blocks until a newline, which is dropped, or until the pipe ends or fails, which returns what
// has arrived so far, possibly nothing. Reading single bytes leaves later output in the pipe.
std::string read_line(platform::Child& child) {
  std::string line;
  char c;
  while (child.stdout_pipe().read_some(&c, 1) == 1 && c != '\n') line += c;
  return line;
}

void stop(platform::Child& child) {
  platform::kill_process_group(child.pid(), std::chrono::milliseconds(2000));
  child.wait();
}

}  // namespace

int main() {
  if (!platform::find_in_path("Xvfb") || !platform::find_in_path("chromium")) {
    std::printf("window_bench: skipped (needs Xvfb and chromium)\n");
    return 0;
  }
  if (embedded::web_assets().empty()) {
    std::printf("window_bench: skipped (the page is not built into this binary)\n");
    return 0;
  }
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/ondrix-window-bench-XXXXXX";
  const fs::path home = ::mkdtemp(tmpl);
  const fs::path runtime = home / "runtime";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  platform::EnvVars env = {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"XDG_CACHE_HOME", (home / "cache").string()},
                           {"XDG_RUNTIME_DIR", runtime.string()},
                           {"DBUS_SESSION_BUS_ADDRESS", ""},
                           {"NO_AT_BRIDGE", "1"}};
  // The environment given to start() reaches children only; ensure_sample_vault runs in this
  // process, so the variables have to be set here before it is called.
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  const std::string vault = ensure_sample_vault().string();
  // The page reopens the last vault at start-up, in the window and the browser alike.
  fs::create_directories(home / "config" / "com.ondrix.app");
  // The temporary stream closes at the end of this statement, so the settings are on disk before
  // either program starts.
  std::ofstream(home / "config" / "com.ondrix.app" / "settings.json") << dump_compact(Json{{"last_vault", vault}});

  auto xvfb = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"}, {}, true);
  if (!xvfb) return 1;
  // With -displayfd 1, Xvfb picks a free display and writes its number to stdout, here the pipe:
  // "99" becomes ":99". Waiting for that line also keeps the window from starting before the
  // display exists.
  const std::string display = ":" + read_line(*xvfb);
  auto window_env = env;
  window_env.emplace_back("DISPLAY", display);
  auto window = start({ONDRIX_BIN}, window_env);
  if (!window) return 1;
  const Peak window_peak = sample_peak(window->pid());
  // The window goes before the display it draws on, and both go before the browser is measured:
  // pages they still shared with Chromium would lower its PSS.
  stop(*window);
  stop(*xvfb);

  // Port 0 asks for any free port, so the address is known only from the first line that serve
  // prints.
  auto serve = start({ONDRIX_BIN, "serve", "--no-open", "--port", "0", vault}, env, true);
  if (!serve) return 1;
  const std::string first = read_line(*serve);
  const auto at = first.find("http://");
  if (at == std::string::npos) {
    std::fprintf(stderr, "serve did not print its address: %s\n", first.c_str());
    return 1;
  }
  // Chromium's own log lines (no system bus here) are dropped.
  auto browser = start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--window-size=1280,800", "--user-data-dir=" + (home / "chromium").string(),
                        first.substr(at)},
                       env);
  if (!browser) return 1;
  // exec put chromium in the shell's place under the same pid, so no waiting shell is counted. The
  // serve process is a sibling, outside this tree, and its memory is left out.
  const Peak browser_peak = sample_peak(browser->pid());
  stop(*browser);
  stop(*serve);
  // With an error code, a leftover file that cannot be removed does not throw and the results
  // still get printed.
  std::error_code ec;
  fs::remove_all(home, ec);

  std::printf("window  peak PSS %7.1f MB  (%zu processes: ondrix + WebKit web and network)\n",
              window_peak.kib / 1024.0, window_peak.processes);
  std::printf("browser peak PSS %7.1f MB  (%zu headless Chromium processes, page from ondrix serve)\n",
              browser_peak.kib / 1024.0, browser_peak.processes);
  const double ratio = browser_peak.kib ? static_cast<double>(window_peak.kib) / browser_peak.kib : 0;
  // The unrounded ratio is tested, so 1.004 prints as 1.00 and still reads OVER TARGET. The
  // verdict does not change the exit status.
  std::printf("window / browser = %.2f (target <= 1.00) %s\n", ratio, ratio <= 1.0 ? "ok" : "OVER TARGET");
  return 0;
}
