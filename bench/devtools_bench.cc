// Developer tools: `git_status` on a generated repository of 20 000 files with
// 500 changes against `git status --porcelain` run directly (target: ratio
// <= 1.2), and parsing a 50 000-line Maven dependency tree made from recorded
// Maven output (target: <= 50 ms). Prints both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "build_paths.h"
#include "devtools/git.h"
#include "devtools/maven_tree.h"
#include "devtools/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Builds a git repository and a long Maven log, then measures them twice: first through the
// benchmark library, then in a summary loop that prints the ratio. The fixtures live in `g_repo`
// and `g_tree`, which `main` must fill before anything is timed, because the benchmark functions
// take no input of their own. Git is run both through `git_status` and as a plain command through
// `run_tool`, and parsing works purely on the text in memory.
constexpr int kFiles = 20000;
constexpr int kChanges = 500;
constexpr size_t kTreeLines = 50000;

fs::path g_repo;
std::string g_tree;

// Runs a shell command inside the repository. A failure is printed and the run goes on, so look at
// stderr before trusting the figures.
void sh(const std::string& command) {
  const std::string line = "cd '" + g_repo.string() + "' && " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void write(const fs::path& p, const std::string& text) {
  // Creates missing parent folders, so callers can name any path. An existing file is replaced,
  // not appended to.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

void make_repo() {
  g_repo = fs::temp_directory_path() / "ondrix-git-bench";
  // The path is the same for each run, so whatever an interrupted run left behind has to go first.
  fs::remove_all(g_repo);
  fs::create_directories(g_repo);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("XDG_CONFIG_HOME", (g_repo.string() + "-config").c_str(), 1);
  sh("git init -q -b main");
  for (int i = 0; i < kFiles; ++i)
    write(g_repo / ("src/d" + std::to_string(i / 100)) / ("F" + std::to_string(i) + ".java"),
          "class F" + std::to_string(i) + " {}\n");
  // The identity is given on the command line because the global git configuration is switched off
  // above, and a commit needs a name and an address.
  sh("git add -A && git -c user.name=b -c user.email=b@x commit -q -m init");
  // 300 modified, 100 deleted, 100 untracked.
  for (int i = 0; i < 300; ++i)
    write(g_repo / ("src/d" + std::to_string(i)) / ("F" + std::to_string(i * 50) + ".java"), "changed\n");
  // Removes one committed file from each of d100 to d199: i = 0 deletes d100/F10001 and i = 99
  // deletes d199/F19901.
  for (int i = 0; i < 100; ++i) fs::remove(g_repo / ("src/d" + std::to_string(100 + i)) / ("F" + std::to_string((100 + i) * 100 + 1) + ".java"));
  // The 400 is fixed, so `kChanges` steers only this loop: 500 gives 100 new files, and 400 or
  // less gives none.
  for (int i = 0; i < kChanges - 400; ++i) write(g_repo / "new" / ("N" + std::to_string(i) + ".java"), "new\n");
  // Lets git refresh the file times stored in its index once, so the first timed run does not do
  // that work alone.
  sh("git status --porcelain");
}

// The recorded reactor's module sections repeated under new module names.
void make_tree() {
  const fs::path recorded = fs::path(ONDRIX_TESTS_DIR) / "devtools" / "fixtures" /
                            "maven-reactor.txt";
  std::ifstream in(recorded);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  // The recording must contain both markers in this order, with at least one line between them:
  // the loop below advances by the block's line count.
  const size_t from = text.find("[INFO] --- maven-dependency-plugin");
  const size_t to = text.find("[INFO] Reactor Summary");
  const std::string block = text.substr(from, to - from);
  const size_t block_lines = static_cast<size_t>(std::count(block.begin(), block.end(), '\n'));
  // Appends the block whole and unchanged until the target is reached, so the result may
  // overshoot. A block of 120 lines would be added 417 times, giving 50040.
  for (size_t lines = 0; lines < kTreeLines; lines += block_lines) g_tree += block;
  g_tree += text.substr(to);
}

void BM_GitStatus(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ondrix::devtools::git_status(g_repo));
}

void BM_GitStatusPorcelainDirect(benchmark::State& state) {
  for (auto _ : state) {
    // Uses the project's own process runner, so the direct figure includes starting git and
    // collecting its output through `run_tool`.
    ondrix::platform::SpawnOptions options;
    options.argv = {"git", "status", "--porcelain"};
    options.cwd = g_repo.string();
    benchmark::DoNotOptimize(ondrix::devtools::run_tool(options));
  }
}

void BM_MavenTreeParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ondrix::devtools::parse_dep_tree(g_tree));
}

void register_ms(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond);
}

template <class F>
double time_ms(F&& fn, int runs) {
  // One untimed call first, so that cold caches do not weigh on the average. `runs` must be above
  // 0.
  fn();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  // Both fixtures come before the benchmarks run, and registration must come before
  // `RunSpecifiedBenchmarks`, which only sees what is registered by then.
  make_repo();
  make_tree();
  register_ms("BM_GitStatus", BM_GitStatus);
  register_ms("BM_GitStatusPorcelainDirect", BM_GitStatusPorcelainDirect);
  register_ms("BM_MavenTreeParse", BM_MavenTreeParse);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The summary, measured alternately so machine load affects both sides alike.
  ondrix::platform::SpawnOptions direct;
  direct.argv = {"git", "status", "--porcelain"};
  direct.cwd = g_repo.string();
  double status_ms = 0, direct_ms = 0;
  for (int round = 0; round < 5; ++round) {
    // Adds the average of four calls per round. After five rounds the printed times are divided by
    // 5, while the ratio uses the plain sums, as the factor cancels out.
    status_ms += time_ms([] { benchmark::DoNotOptimize(ondrix::devtools::git_status(g_repo)); }, 4);
    direct_ms += time_ms([&] { benchmark::DoNotOptimize(ondrix::devtools::run_tool(direct)); }, 4);
  }
  const double parse_ms = time_ms([] { benchmark::DoNotOptimize(ondrix::devtools::parse_dep_tree(g_tree)); }, 10);
  size_t lines = 0;
  // Counts the real text, including the closing summary, so the printed number can exceed
  // `kTreeLines`.
  for (char c : g_tree) lines += c == '\n';
  std::printf("git_status %.1f ms, git status --porcelain %.1f ms, ratio %.2f (target <= 1.2), %d files, %d changes\n",
              status_ms / 5, direct_ms / 5, status_ms / direct_ms, kFiles, kChanges);
  std::printf("Maven tree parse: %zu lines in %.1f ms (target <= 50 ms)\n", lines, parse_ms);
  fs::remove_all(g_repo);
  fs::remove_all(g_repo.string() + "-config");
  return 0;
}
