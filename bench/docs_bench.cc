// `docs_scan`'s walk and classification against a plain loop that walks the
// same tree and reads the first 8 KB of each listed document (target ratio
// <= 1.5). The tree holds 20 000 Markdown documents, of which 5 000 are
// listed; most need the keyword rule. It is generated deterministically into
// /tmp and removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docs_hub/scan.h"
#include "platform/dir_walk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ondrix::docs_hub;

constexpr int kDocs = 20000;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Processor time of the whole process (all threads), in milliseconds.
double cpu_ms() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

class Tree {
 public:
  Tree() {
    root_ = fs::temp_directory_path() / ("ondrix-docs-bench-" + std::to_string(::getpid()));
    static const char* kTitles[] = {"Weekly sync",  "Service notes",   "Login flow",    "Data export",
                                    "项目周会",      "缓存策略",        "Error budget",  "Onboarding",
                                    "Payment retry", "用户画像",        "Search tuning", "Storage layout"};
    static const char* kWords[] = {"the",    "service", "handles", "requests", "with",  "retries", "and",
                                   "backoff", "数据",   "同步",    "流程",     "queue", "cache",   "latency",
                                   "owner",  "review",  "next",    "steps",    "用户",  "配置"};
    uint64_t seed = 42;
    auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL, seed >> 33; };
    for (int i = 0; i < kDocs; ++i) {
      // Folder names, file names and titles carry no keyword, so the
      // keyword rule reads every head.
      const fs::path dir = root_ / ("area" + std::to_string(i % 40)) / ("topic" + std::to_string((i / 40) % 25));
      if (i < 1000) fs::create_directories(dir);
      std::string text = "# " + std::string(kTitles[next() % 12]) + " " + std::to_string(i) + "\n\n";
      const size_t size = 2000 + next() % 10000;
      while (text.size() < size) {
        text += kWords[next() % 20];
        text += (next() % 12 == 0) ? "\n\n" : " ";
      }
      std::ofstream(dir / ("item" + std::to_string(i) + ".md"), std::ios::binary) << text;
    }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const Tree& tree() {
  static Tree t;
  return t;
}

// The plain loop: the same walk, the metadata of each document and its
// first 8 KB, for as many documents as the scan lists.
size_t plain_loop(const fs::path& root) {
  size_t listed = 0;
  std::vector<char> buf(8192);
  ondrix::platform::walk_dir(root, [&](const ondrix::platform::WalkEntry& e) {
    if (listed >= kMaxListedDocs) return false;
    if (e.kind != ondrix::platform::EntryKind::file) return e.kind == ondrix::platform::EntryKind::folder;
    if (!e.name.ends_with(".md")) return false;
    struct stat st{};
    if (::fstatat(e.dir_handle, e.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const int fd = ::openat(e.dir_handle, e.name.data(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
      ::close(fd);
    }
    ++listed;
    return false;
  });
  return listed;
}

void BM_DocsScanAgainstPlainLoop(benchmark::State& state) {
  const fs::path& root = tree().root();
  const DocsState docs = new_vault_state();
  std::vector<double> ours, plain, ours_cpu, plain_cpu;
  size_t listed = 0;
  // Warm the page cache for both.
  plain_loop(root);
  scan_docs(root, docs);
  for (auto _ : state) {
    auto t0 = Clock::now();
    double c0 = cpu_ms();
    listed = scan_docs(root, docs).size();
    ours.push_back(ms_since(t0));
    ours_cpu.push_back(cpu_ms() - c0);
    t0 = Clock::now();
    c0 = cpu_ms();
    benchmark::DoNotOptimize(plain_loop(root));
    plain.push_back(ms_since(t0));
    plain_cpu.push_back(cpu_ms() - c0);
  }
  const auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double o = median(ours), p = median(plain);
  const double oc = median(ours_cpu), pc = median(plain_cpu);
  state.counters["ratio"] = o / p;
  // The processor time says how much work each does: on a busy machine the
  // scan's second thread cannot overlap the walk, and the wall ratio tends to it.
  char label[256];
  std::snprintf(label, sizeof label,
                "%zu listed; docs_scan %.1f ms, plain loop %.1f ms, ratio %.2f (target <= 1.5); "
                "processor time %.1f ms vs %.1f ms, ratio %.2f",
                listed, o, p, o / p, oc, pc, oc / pc);
  state.SetLabel(label);
  std::printf("%s\n", label);
}
BENCHMARK(BM_DocsScanAgainstPlainLoop)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
