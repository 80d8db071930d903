// The note index on generated vaults of 10 000 and 100 000 notes, each figure
// printed beside a peer program run over the same files:
//   cold open (no cache)        vs rg -c '\[\['                 target ratio <= 2.0
//   warm open (cache valid)     vs find -type f -printf '%s %T@' target ratio <= 2.0
//   search_content, rare word   vs rg -i -F -j1 -m 300           target ratio <= 1.5
//   get_backlinks, resolve_link p50 on 100 000 notes             <= 20 ms, <= 0.1 ms
//   watcher: write -> "vault-changed", 100 000 notes open        <= 260 ms
//   peak RSS with the 100 000-note vault open                    <= 300 MB
// Usage: vault_bench [--small]            (--small: 10 000 notes only, quicker)
//        vault_bench --generate DIR N     (writes the generated vault of N notes)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "vault/note_index.h"
#include "vault/note_queries.h"
#include "vault/note_search.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using ondrix::vault::NoteCatalog;
using ondrix::vault::NoteMap;

constexpr const char* kRareWord = "quixotry";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// --- the generated vault --------------------------------------------------------

const char* const kWords[] = {
    "alpha", "beta", "system", "design", "note", "index", "cache", "thread", "render", "parser",
    "vault", "module", "graph", "canvas", "editor", "search", "project", "release", "review", "meeting",
    "budget", "summary", "draft", "outline", "research", "paper", "method", "result", "question", "answer",
    "知识", "笔记", "项目", "设计", "测试", "搜索", "索引", "计划", "会议", "总结",
    "Straße", "café", "naïve", "résumé", "über", "data", "model", "server", "client", "protocol"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

std::string title_of(size_t i) { return "Note " + std::to_string(i); }
std::string folder_of(size_t i) { return "area-" + std::to_string(i % 20) + "/topic-" + std::to_string(i % 7); }

// One note: front matter, headings, paragraphs with wiki links, embeds,
// inline tags, a block id now and then, a fenced block now and then; every
// thousandth note is large.
std::string make_note(size_t i, size_t n, std::mt19937& rng) {
  auto word = [&] { return std::string(kWords[rng() % kWordCount]); };
  auto other = [&] { return rng() % n; };
  std::string s = "---\n";
  s += "title: " + title_of(i) + "\n";
  s += "tags: [area/" + std::to_string(i % 20) + ", status/" + (i % 3 ? "open" : "done") + "]\n";
  if (i % 3 == 0) s += "aliases: [N" + std::to_string(i) + "]\n";
  s += "created: 2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "\n---\n";
  s += "# " + title_of(i) + "\n\n";
  const size_t paragraphs = (i % 1000 == 999) ? 2500 : 3 + rng() % 5;
  for (size_t p = 0; p < paragraphs; ++p) {
    if (p % 3 == 1) s += "## " + word() + " " + word() + "\n\n";
    const size_t words = 10 + rng() % 12;
    for (size_t w = 0; w < words; ++w) s += word() + " ";
    switch (rng() % 6) {
      case 0: s += "[[" + title_of(other()) + "]] "; break;
      case 1: s += "[[" + folder_of(i) + "/" + title_of(other()) + "|see]] "; break;
      case 2: s += "[[" + title_of(other()) + "#" + word() + "]] "; break;
      case 3: s += "![[image-" + std::to_string(rng() % 50) + ".png]] "; break;
      case 4: s += "#topic/" + word() + " "; break;
      default: s += "[[N" + std::to_string(other()) + "]] "; break;
    }
    if (p == 0 && i % 5000 == 17) s += std::string(kRareWord) + " ";
    if (rng() % 5 == 0) s += "^b" + std::to_string(p);
    s += "\n\n";
    if (rng() % 25 == 0) s += "```sh\n# a comment, not a heading for tags\necho #notatag\n```\n\n";
  }
  return s;
}

void generate(const fs::path& root, size_t n) {
  std::mt19937 rng(12345);
  for (size_t i = 0; i < n; ++i) {
    fs::path dir = root / folder_of(i);
    if (i < 140) fs::create_directories(dir);
    std::ofstream(dir / (title_of(i) + ".md"), std::ios::binary) << make_note(i, n, rng);
  }
}

// --- timing -----------------------------------------------------------------

// Wall time and processor time (all threads, user and system) of one run.
struct Timing {
  double wall = 0, cpu = 0;
};

double process_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Timing time_ours(const std::function<void()>& f) {
  const double cpu = process_cpu_ms();
  const auto start = Clock::now();
  f();
  return Timing{ms_since(start), process_cpu_ms() - cpu};
}

// Runs a program with its output discarded.
Timing run_peer(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto start = Clock::now();
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Timing{-1, -1};
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Timing t{ms_since(start), 0};
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

// The median of each measure over `runs` runs.
Timing median_of(int runs, const std::function<Timing()>& f) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    Timing t = f();
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  return Timing{median(wall), median(cpu)};
}

// Judged on wall time; processor time is printed beside it because on a
// busy machine a program using both cores loses more to other work than a
// single-threaded peer does.
void report(const std::string& what, Timing ours, const std::string& peer, Timing theirs, double target) {
  const double ratio = theirs.wall > 0 ? ours.wall / theirs.wall : 0;
  std::printf("%-30s %8.1f ms  %-24s %8.1f ms  ratio %5.2f (target <= %.1f) %-6s | cpu %7.1f vs %7.1f ms\n",
              what.c_str(), ours.wall, peer.c_str(), theirs.wall, ratio, target, ratio <= target ? "ok" : "MISSED",
              ours.cpu, theirs.cpu);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// In a fresh process: open the vault (cold or warm), build the catalog, and
// print the peak resident set size.
int rss_child(const char* root, const char* cache, bool with_answer) {
  auto notes = ondrix::vault::load_note_index(root, cache);
  if (!notes) return 1;
  NoteCatalog catalog(std::move(*notes));
  catalog.lookups();  // as after the first resolve_link or get_backlinks
  long answer_kb = 0;
  if (with_answer) {
    // The open answer is written as text straight from the index.
    const std::string answer = ondrix::vault::notes_json_text(catalog);
    answer_kb = static_cast<long>(answer.size() / 1024);
  }
  std::printf("%ld %zu %ld\n", peak_rss_kb(), catalog.size(), answer_kb);
  return 0;
}

long measure_rss(const fs::path& root, const fs::path& cache, bool with_answer) {
  std::string out_file = (fs::temp_directory_path() / ("ondrix-rss-" + std::to_string(::getpid()))).string();
  std::string cmd = "/proc/self/exe --rss-child '" + root.string() + "' '" + cache.string() + "' " +
                    (with_answer ? "1" : "0") + " > '" + out_file + "'";
  // /proc/self/exe of the shell would be the shell: resolve ours first.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  cmd.replace(0, std::strlen("/proc/self/exe"), "'" + self + "'");
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(out_file);
  long kb = -1;
  in >> kb;
  fs::remove(out_file);
  return kb;
}

// Opens the vault through the dispatcher (so the real watcher runs), then
// rewrites one note at a time and waits for the "vault-changed" event that
// reports it. Configuration goes to a private folder under `base`.
void measure_watcher_latency(const fs::path& root, const fs::path& base) {
  const fs::path config = base / "config";
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ondrix::AppContext app;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> reported;
  auto subscription = app.events.subscribe([&](const ondrix::Event& e) {
    if (e.name != "vault-changed") return;
    std::lock_guard g(mutex);
    for (const auto& note : e.payload["updated"]) reported.push_back(note["path"].get<std::string>());
    arrived.notify_all();
  });
  ondrix::Dispatcher dispatcher(app);
  auto start = Clock::now();
  auto opened = dispatcher.call_for_text("open_vault", {{"path", root.string()}});
  if (!opened.ok) {
    std::printf("watcher: open_vault failed: %s\n", opened.error().c_str());
    return;
  }
  std::printf("open_vault through the dispatcher: %.0f ms\n", ms_since(start));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the opening settle

  std::vector<double> latency;
  for (int i = 0; i < 15; ++i) {
    const std::string rel = folder_of(i * 7) + "/" + title_of(i * 7) + ".md";
    {
      std::lock_guard g(mutex);
      reported.clear();
    }
    start = Clock::now();
    std::ofstream(root / rel, std::ios::app) << "\nedited " << i << "\n";
    std::unique_lock l(mutex);
    const bool seen = arrived.wait_for(l, std::chrono::seconds(5), [&] {
      return std::find(reported.begin(), reported.end(), rel) != reported.end();
    });
    if (!seen) {
      std::printf("watcher: no event for %s within 5 s\n", rel.c_str());
      continue;
    }
    latency.push_back(ms_since(start));
    l.unlock();
    // Past the cache rewrite that follows the event, so each write is timed
    // on its own rather than queued behind the previous batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  if (latency.empty()) return;
  const double p50 = percentile(latency, 0.5);
  std::printf("%-34s p50 %8.1f ms  max %8.1f ms  (target <= 260 ms, debounce 200 ms) %s\n",
              "watcher: write -> vault-changed", p50, *std::max_element(latency.begin(), latency.end()),
              p50 <= 260 ? "ok" : "MISSED");
  dispatcher.call("close_vault");
}

void run_size(size_t n, const fs::path& base, bool full) {
  const fs::path root = base / ("vault-" + std::to_string(n));
  const fs::path cache = base / ("cache-" + std::to_string(n) + ".json");
  std::printf("\n== %zu notes\n", n);
  auto t0 = Clock::now();
  generate(root, n);
  std::printf("generated in %.0f ms\n", ms_since(t0));

  // Warm the page cache for everyone alike.
  run_peer({"rg", "-c", "\\[\\[", root.string()});

  const Timing rg_count = median_of(3, [&] { return run_peer({"rg", "-c", "\\[\\[", root.string()}); });
  const Timing cold = median_of(3, [&] {
    fs::remove(cache);
    std::optional<NoteMap> result;
    Timing t = time_ours([&] { result = ondrix::vault::load_note_index(root, cache); });
    return t;
  });
  report("cold open (no cache)", cold, "rg -c '\\[\\['", rg_count, 2.0);

  const Timing find =
      median_of(3, [&] { return run_peer({"find", root.string(), "-type", "f", "-printf", "%s %T@\\n"}); });
  std::optional<NoteMap> notes;
  const Timing warm = median_of(3, [&] {
    notes.reset();  // the previous result is not freed inside the timing
    return time_ours([&] { notes = ondrix::vault::load_note_index(root, cache); });
  });
  report("warm open (cache valid)", warm, "find -printf '%s %T@'", find, 2.0);
  std::printf("   cache file: %.1f MB\n", static_cast<double>(fs::file_size(cache)) / 1e6);

  const std::string q = ondrix::vault::normalize_query(kRareWord);
  size_t hits = 0;
  const Timing search = median_of(5, [&] {
    return time_ours([&] { hits = ondrix::vault::search_note_contents(root, *notes, q).size(); });
  });
  const Timing rg_search =
      median_of(5, [&] { return run_peer({"rg", "-i", "-F", "-j1", "-m", "300", kRareWord, root.string()}); });
  report("search_content (" + std::to_string(hits) + " hits)", search, "rg -i -F -j1 -m 300", rg_search, 1.5);

  if (!full) return;

  NoteCatalog catalog(std::move(*notes));
  auto start = Clock::now();
  catalog.lookups();  // built on first use
  std::printf("catalog lookups built in %.1f ms (on the first resolve_link or get_backlinks)\n", ms_since(start));
  std::mt19937 rng(99);
  std::vector<std::string> paths;
  for (const auto& [p, note] : catalog) paths.push_back(p);
  std::vector<double> back_ms, resolve_ms;
  size_t backlinks = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string& p = paths[rng() % paths.size()];
    start = Clock::now();
    backlinks += ondrix::vault::find_backlinks(catalog, p).size();
    back_ms.push_back(ms_since(start));
    const size_t k = rng() % n / 3 * 3;  // every third note has an alias
    const std::string target = (i % 3 == 0) ? title_of(k) : (i % 3 == 1) ? folder_of(k) + "/" + title_of(k) : "N" + std::to_string(k);
    start = Clock::now();
    auto r = ondrix::vault::resolve_target(catalog, target);
    resolve_ms.push_back(ms_since(start));
    if (!r) std::printf("unresolved %s\n", target.c_str());
  }
  std::printf("%-34s p50 %8.3f ms  p99 %8.3f ms  (target p50 <= 20 ms) %s   [%.1f backlinks per note]\n",
              "get_backlinks", percentile(back_ms, 0.5), percentile(back_ms, 0.99),
              percentile(back_ms, 0.5) <= 20 ? "ok" : "MISSED", static_cast<double>(backlinks) / 1000);
  std::printf("%-34s p50 %8.4f ms  p99 %8.4f ms  (target p50 <= 0.1 ms) %s\n", "resolve_link",
              percentile(resolve_ms, 0.5), percentile(resolve_ms, 0.99),
              percentile(resolve_ms, 0.5) <= 0.1 ? "ok" : "MISSED");

  catalog = NoteMap{};
  measure_watcher_latency(root, base);
  const long warm_rss = measure_rss(root, cache, false);
  fs::remove(cache);
  const long cold_rss = measure_rss(root, cache, false);
  const long answer_rss = measure_rss(root, cache, true);
  std::printf("%-34s %7.1f MB (cold)  %7.1f MB (warm)   (target <= 300 MB) %s\n", "peak RSS, vault open",
              static_cast<double>(cold_rss) / 1024, static_cast<double>(warm_rss) / 1024,
              std::max(cold_rss, warm_rss) <= 300 * 1024 ? "ok" : "MISSED");
  std::printf("%-34s %7.1f MB   (with the open answer: every note as JSON text)\n", "peak RSS, with the open answer",
              static_cast<double>(answer_rss) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--rss-child") == 0) return rss_child(argv[2], argv[3], argv[4][0] == '1');
  if (argc >= 4 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2], std::stoul(argv[3])), 0;
  const bool small = argc >= 2 && std::strcmp(argv[1], "--small") == 0;
  std::string tmpl = (fs::temp_directory_path() / "ondrix-vault-bench-XXXXXX").string();
  const fs::path base = ::mkdtemp(tmpl.data());
  std::printf("vault bench in %s (%u cores, load average %s: timings stretch on a busy machine)\n", base.c_str(),
              std::thread::hardware_concurrency(), load_average().c_str());
  run_size(10000, base, small);
  if (!small) run_size(100000, base, true);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
