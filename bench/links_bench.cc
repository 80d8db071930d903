// rename_with_links on a generated vault of 20 000 notes in which 5 000 link
// to the renamed note, writes included:                     target <= 2 s
// The dry run (the plan alone) is printed beside it.
// Usage: links_bench [DIR]   (DIR: where the vault is generated; a temporary folder by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/file_sync.h"
#include "vault/link_renames.h"
#include "vault/note_index.h"
#include "vault/rooted_files.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kNotes = 20000;
constexpr int kLinking = 5000;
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

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  if (argc > 1) {
    root = argv[1];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "ondrix-links-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  std::printf("generating %d notes in %s\n", kNotes, root.c_str());
  generate(root);
  // Notes long on disk, as in a real vault: replacing a file whose blocks
  // were never written is cheaper than replacing one that is on the disk.
  if (const int err = ondrix::platform::sync_file_system(ondrix::vault::open_vault_root(root).get()))
    std::printf("could not flush the generated vault: %d\n", err);
  using namespace ondrix::vault;

  const std::vector<std::pair<std::string, std::string>> runs = {
      {"hub/Hub.md", "Centre"}, {"hub/Centre.md", "Hub"}, {"hub/Hub.md", "Centre"}};
  std::vector<double> times;
  for (const auto& [from, to] : runs) {
    const NoteCatalog notes(scan_note_index(root));
    auto start = Clock::now();
    const auto plan = rename_with_links(root, notes, from, to, {.dry_run = true});
    const double dry = ms_since(start);
    start = Clock::now();
    const auto done = rename_with_links(root, notes, from, to);
    const double ms = ms_since(start);
    size_t links = 0;
    for (const auto& c : done.changed) links += c.links;
    std::printf("rename %s -> %s: %zu notes, %zu links rewritten: %.0f ms (dry run %.0f ms)\n", from.c_str(),
                done.new_path.c_str(), done.changed.size(), links, ms, dry);
    if (plan.changed.size() != done.changed.size() || done.changed.size() != static_cast<size_t>(kLinking)) {
      std::printf("unexpected number of changed notes\n");
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("rename_with_links, %d linking notes of %d, writes included: median %.0f ms  (target <= %.0f ms) %s\n",
              kLinking, kNotes, times[times.size() / 2], kTargetMs, times[times.size() / 2] <= kTargetMs ? "ok" : "MISSED");
  if (argc <= 1) fs::remove_all(root);
  return 0;
}
