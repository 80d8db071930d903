// rename_with_links on a generated vault of 20 000 notes in which 5 000 link
// to the renamed note, writes included:                     target <= 2 s
// Printed per run: the steps the time went to, the dry run (the plan alone)
// and how long after the answer the replaced files were all freed; then the
// median, the spread and the load of the machine.
// Usage: links_bench [DIR] [RUNS]   (DIR: where the vault is generated; a temporary folder by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "platform/file_sync.h"
#include "vault/link_release.h"
#include "vault/link_renames.h"
#include "vault/note_index.h"
#include "vault/rooted_files.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kNotes = 20000;
constexpr int kLinking = 5000;
constexpr int kDefaultRuns = 5;
constexpr double kTargetMs = 2000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Notes of a few paragraphs in 100 folders, each linking to three random
// notes; the first kLinking also link to "Hub" in the forms people write.
void generate(const fs::path& root) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> pick(0, kNotes - 1);
  const char* forms[] = {"[[Hub]]", "[[Hub|the hub]]", "![[Hub#Summary]]", "[[hub/Hub.md]]"};
  fs::create_directories(root / "hub");
  std::ofstream(root / "hub/Hub.md") << "# Hub\n## Summary\nThe centre of everything.\n";
  for (int i = 0; i < kNotes; ++i) {
    const fs::path dir = root / ("area" + std::to_string(i % 100));
    fs::create_directories(dir);
    std::string text = "---\ntags: [generated]\n---\n# Note " + std::to_string(i) + "\n\n";
    for (int p = 0; p < 4; ++p)
      text += "Some prose about topic " + std::to_string(pick(rng)) + ", see [[Note " + std::to_string(pick(rng)) +
              "]] for more. Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n\n";
    if (i < kLinking) text += std::string("Related: ") + forms[i % 4] + "\n";
    text += "```\n[[Hub]] in code stays\n```\n";
    std::ofstream(dir / ("Note " + std::to_string(i) + ".md")) << text;
  }
}

// CPU time of the process so far (all threads, user and system).
double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::string load_average() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) != 3) return "load unknown";
  char text[64];
  std::snprintf(text, sizeof text, "load %.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  if (argc > 1) {
    root = argv[1];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "ondrix-links-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRuns;
  std::printf("generating %d notes in %s\n", kNotes, root.c_str());
  generate(root);
  // Notes long on disk, as in a real vault: replacing a file whose blocks
  // are on the disk costs more than one whose blocks were never written.
  if (const int err = ondrix::platform::sync_file_system(ondrix::vault::open_vault_root(root).get()))
    std::printf("could not flush the generated vault: %d\n", err);
  using namespace ondrix::vault;
  std::printf("%s; the replaced files are held %zu at most\n", load_average().c_str(), replaced_files().capacity());

  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const bool there = run % 2 == 0;
    const std::string from = there ? "hub/Hub.md" : "hub/Centre.md";
    const std::string to = there ? "Centre" : "Hub";
    const NoteCatalog notes(scan_note_index(root));
    auto start = Clock::now();
    const auto plan = rename_with_links(root, notes, from, to, {.dry_run = true});
    const double dry = ms_since(start);
    RewriteTimes steps;
    start = Clock::now();
    const double cpu_before = cpu_ms();
    const auto done = rename_with_links(root, notes, from, to, {.times = &steps});
    const double ms = ms_since(start);
    const double cpu = cpu_ms() - cpu_before;
    start = Clock::now();
    replaced_files().drain();
    const double freed = ms_since(start);
    size_t links = 0;
    for (const auto& c : done.changed) links += c.links;
    std::printf("rename %s -> %s: %zu notes, %zu links: %.0f ms (%.0f ms of CPU) = plan %.0f + checks %.0f + "
                "temporaries %.0f + replace %.0f + folders %.0f; dry run %.0f ms; replaced files freed %.0f ms after "
                "the answer, at most %zu held\n",
                from.c_str(), done.new_path.c_str(), done.changed.size(), links, ms, cpu, steps.plan, steps.checks,
                steps.temporaries, steps.replace, steps.folders, dry, freed, replaced_files().peak());
    if (plan.changed.size() != done.changed.size() || done.changed.size() != static_cast<size_t>(kLinking)) {
      std::printf("unexpected number of changed notes\n");
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("rename_with_links, %d linking notes of %d, writes included: median %.0f ms, min %.0f, max %.0f over "
              "%d runs; %s  (target <= %.0f ms) %s\n",
              kLinking, kNotes, median, times.front(), times.back(), runs, load_average().c_str(), kTargetMs,
              median <= kTargetMs ? "ok" : "MISSED");
  if (argc <= 1) fs::remove_all(root);
  return 0;
}
