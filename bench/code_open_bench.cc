// The code index's share of opening a vault, measured on its own: the walk
// is made once (opening a vault shares the notes' walk), then open_code_index
// runs on a copy of its list
//   cold    no cache file
//   warm    the cache file of the previous open is current
//   reopen  the previous open's index is handed over (the same vault opened
//           again in one process)
// each with the cache written at once, and with the write handed back to be
// made after the answer (timed on its own).
// Usage: code_open_bench [DIR [ROUNDS]]   (without DIR: a generated vault of
// 10 000 notes of real shape, real_shape_vault.h)
// Figures are medians of wall and CPU time of the calling process (the cache
// is parsed on a second thread, so CPU can exceed wall).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "code_index/cache.h"
#include "code_index/code_index.h"
#include "code_index/walk.h"
#include "real_shape_vault.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ondrix::code_index;

double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

struct Timing {
  std::vector<double> wall, cpu;
  void row(const char* what) const {
    std::printf("| %-34s | %8.1f ms | %8.1f ms |\n", what, median(wall), median(cpu));
  }
};

// Times `f` once into `t`.
template <class F>
auto timed(Timing& t, F&& f) {
  const double c0 = cpu_ms();
  const auto t0 = Clock::now();
  auto result = f();
  t.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  t.cpu.push_back(cpu_ms() - c0);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s [DIR [ROUNDS]]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 7;
  std::string tmpl = (fs::temp_directory_path() / "ondrix-code-open-bench-XXXXXX").string();
  const fs::path scratch = ::mkdtemp(tmpl.data());
  const fs::path cache = scratch / "cache.json";
  fs::path root = scratch / "vault";
  if (argc >= 2)
    root = argv[1];
  else
    ondrix::bench::generate_real_shape_vault(root, 10000);

  Timing walk, cold, warm, parse, serialize, cold_later, warm_later, reopen_later, write_later;
  std::vector<WalkedFile> listed;
  size_t files = 0;
  listed = timed(walk, [&] { return walk_code_files(root, ""); });
  for (int r = 0; r < rounds; ++r) {
    fs::remove(cache);
    auto given = listed;
    files = timed(cold, [&] { return open_code_index(root, cache, {}, &given); }).files.size();
    given = listed;
    auto index = timed(warm, [&] { return open_code_index(root, cache, {}, &given); });
    const std::string text = timed(serialize, [&] { return serialize_cache(index.files, index.symbols); });
    FileMap files;
    SymbolMap symbols;
    timed(parse, [&] { return parse_cache(text, files, symbols); });

    // The caller runs the job after answering, then drops it.
    std::function<void()> save;
    const auto write = [&] { return save(), save = nullptr, 0; };
    fs::remove(cache);
    given = listed;
    timed(cold_later, [&] { return open_code_index(root, cache, {}, &given, nullptr, &save); });
    timed(write_later, write);
    given = listed;
    auto previous = timed(warm_later, [&] { return open_code_index(root, cache, {}, &given, nullptr, &save); });
    write();
    given = listed;
    timed(reopen_later, [&] { return open_code_index(root, cache, {}, &given, &previous, &save); });
    write();
  }
  std::printf("%zu code files below %s, %d rounds, cache %.1f KB\n", files, root.c_str(), rounds,
              static_cast<double>(fs::file_size(cache)) / 1024);
  std::printf("| %-34s | %11s | %11s |\n", "open_code_index", "wall", "cpu");
  walk.row("walk, once (shared with the notes)");
  cold.row("cold (no cache)");
  warm.row("warm (cache current)");
  std::printf("| %-34s |             |             |\n", "the cache write handed back:");
  cold_later.row("cold");
  warm_later.row("warm");
  reopen_later.row("reopen from the previous index");
  write_later.row("the write, after the answer (cold)");
  std::printf("| %-34s |             |             |\n", "parts:");
  parse.row("  parsing the cache");
  serialize.row("  serialising the cache");
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
