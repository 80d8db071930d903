// The code index against the tools people would otherwise use, on the same
// files: cold open vs ctags (target ratio <= 1.0), warm open vs find listing
// sizes and times (<= 2.0), text search vs ripgrep (<= 1.2), and symbol and
// file search over 1 000 000 symbols / 100 000 files (p50 <= 50 ms).
// The tree is generated deterministically into /tmp and removed afterwards;
// ONDRIX_BENCH_TREE names a real checkout to measure as well.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "code_index/code_commands.h"
#include "code_index/code_index.h"

// Each disk benchmark takes a tree from `trees()`, times the code index on it in wall
// milliseconds, then runs a command-line tool over the same tree and passes both medians to
// `report`. The search benchmarks call the command handlers directly on an `AppContext` filled by
// hand, either from a tree on disk (`OpenApp`) or from a synthetic index held in memory
// (`large_index_app`). Both fixtures are built on first use and then shared, so the first
// benchmark to need one pays for it outside its own samples. Fixed seeds drive the generators, and
// targets appear only as label text: missing one fails nothing.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ondrix::Json;
using namespace ondrix::code_index;

// The steady clock cannot be set back, so a change of the system time during a run never yields a
// negative sample.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes its argument by value because it sorts, which leaves the caller's samples in the order
// they were measured. An even count gives the upper of the two middle values rather than their
// mean: {1, 2, 3, 4} gives v[2] = 3. No samples give 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// --- the generated tree -----------------------------------------------------

class Rng {
 public:
  // The seed must not be 0: shifts and xors of 0 stay 0, so each draw would return the same value.
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    // A xorshift step: the state is changed by three shifts in turn and is itself the result.
    // Changing a shift or the number of draws made anywhere changes all the names and files
    // generated after it.
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  // Gives 0 to n - 1, so n must be above 0. The slight bias of the remainder does not matter for
  // the tiny ranges used here.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }

 private:
  uint64_t s_;
};

// Entries must be non-empty and start with a lowercase ASCII letter, because `cap` computes the
// capital from the first byte. Adding or reordering words changes the generated tree and the large
// index.
constexpr const char* kWords[] = {
    "user",  "order",  "item",   "cache",  "load",    "save",   "data",   "view",   "list",
    "node",  "tree",   "path",   "file",   "task",    "event",  "query",  "store",  "model",
    "service", "handler", "client", "server", "config", "build", "parse", "render", "update",
    "index", "value",  "token",  "stream", "buffer",  "record", "entry",  "state",  "action",
    "result", "error", "search", "filter", "account", "payment", "invoice", "report", "session"};
constexpr size_t kWordCount = std::size(kWords);
// Neither half is in `kWords`, so generated names cannot contain it by chance and its hits come
// only from the lines `generate_tree` appends.
constexpr const char* kRareWord = "ZanzibarQuokka";

std::string cap(std::string s) {
  s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}
// Makes one draw per part. The draws "load" and "item" give "loadItem", or "LoadItem" with
// `upper_first`.
std::string camel(Rng& r, int parts, bool upper_first) {
  std::string s = upper_first ? cap(kWords[r.below(kWordCount)]) : kWords[r.below(kWordCount)];
  for (int i = 1; i < parts; ++i) s += cap(kWords[r.below(kWordCount)]);
  return s;
}
std::string snake(Rng& r, int parts) {
  std::string s = kWords[r.below(kWordCount)];
  for (int i = 1; i < parts; ++i) s += std::string("_") + kWords[r.below(kWordCount)];
  return s;
}

// Appends 3 to 10 random lines to `out`. Only the look of source code matters: an opening brace is
// not paired with a closing one, and a Python `if` may have no body, so the text need not compile.
void body_lines(Rng& r, std::string& out, const std::string& indent, bool python) {
  const int n = 3 + static_cast<int>(r.below(8));
  for (int i = 0; i < n; ++i) {
    // Both names are drawn before the line's kind is chosen, so a blank line uses up as many draws
    // for them as a full one.
    const std::string a = python ? snake(r, 2) : camel(r, 2, false);
    const std::string b = python ? snake(r, 2) : camel(r, 2, false);
    switch (r.below(6)) {
      case 0: out += indent + (python ? "if " + a + ":\n" : "if (" + a + " != null) {\n"); break;
      case 1: out += indent + (python ? "for x in " + a + ":\n" : "for (let i = 0; i < " + a + ".length; i++) {\n"); break;
      case 2: out += indent + (python ? "# " : "// ") + "update the " + a + " before the " + b + "\n"; break;
      case 3: out += indent + (python ? "" : "const ") + a + " = " + b + "(" + a + ", \"value\");\n"; break;
      case 4: out += indent + "return " + a + "." + b + "(" + std::to_string(r.below(100)) + ");\n"; break;
      default: out += "\n";
    }
    // A closing brace follows about one line in three, whatever that line was. Python output skips
    // the draw as well as the brace, because `&&` stops at the first operand.
    if (!python && r.below(3) == 0) out += indent + "}\n";
  }
}

// `cls` comes from the caller, so the public class and its constructor carry the same name as the
// file. The class gets 6 to 15 methods.
std::string java_file(Rng& r, const std::string& cls) {
  std::string s = std::string("package com.acme.") + kWords[r.below(kWordCount)] + ";\n\n";
  s += "import java.util.List;\nimport java.io.IOException;\n\n/**\n * Handles " + camel(r, 2, false) + ".\n */\n";
  s += "@Service\npublic class " + cls + " {\n";
  s += "    private static final int MAX = " + std::to_string(r.below(100)) + ";\n";
  s += "    private final Repository repository;\n\n";
  s += "    public " + cls + "(Repository repository) {\n        this.repository = repository;\n    }\n\n";
  const int methods = 6 + static_cast<int>(r.below(10));
  for (int m = 0; m < methods; ++m) {
    s += "    // " + camel(r, 3, false) + "\n";
    s += "    public List<" + camel(r, 1, true) + "> " + camel(r, 2, false) + "(int id, String " +
         camel(r, 1, false) + ") throws IOException {\n";
    body_lines(r, s, "        ", false);
    s += "    }\n\n";
  }
  // About one file in three also declares a nested record, which gives the index a second type in
  // the same file.
  if (r.below(3) == 0) s += "    public record " + camel(r, 2, true) + "(int x, int y) {\n    }\n";
  s += "}\n";
  return s;
}

// Writes both script languages: `typed` adds the interface, the type alias and the annotations for
// .ts files, and without it the same skeleton serves as .js. Either way there are 5 to 12 methods,
// then three arrow functions and three plain ones at top level.
std::string script_file(Rng& r, bool typed) {
  std::string s = "import { " + camel(r, 2, true) + " } from './" + camel(r, 1, false) + "';\n\n";
  if (typed) {
    s += "export interface " + camel(r, 2, true) + "Props {\n  id: string;\n  name?: number;\n}\n\n";
    s += "export type " + camel(r, 1, true) + "Id = string;\n\n";
  }
  s += "export class " + camel(r, 2, true) + " {\n";
  s += typed ? "  private readonly count: number = 0;\n" : "  count = 0;\n";
  const int methods = 5 + static_cast<int>(r.below(8));
  for (int m = 0; m < methods; ++m) {
    s += "  async " + camel(r, 2, false) + (typed ? "(id: string): Promise<void> {\n" : "(id) {\n");
    body_lines(r, s, "    ", false);
    s += "  }\n\n";
  }
  s += "}\n\n";
  for (int f = 0; f < 3; ++f) {
    s += "export const " + camel(r, 2, false) + " = async (e) => {\n";
    body_lines(r, s, "  ", false);
    s += "};\n";
    s += "function " + camel(r, 2, false) + "(a, b) {\n  return a + b;\n}\n";
  }
  return s;
}

// One to three classes with 4 to 9 methods each, then a single function at top level, so both
// nested and unnested definitions occur.
std::string python_file(Rng& r) {
  std::string s = "import os\nimport sys\n\n\n";
  const int classes = 1 + static_cast<int>(r.below(3));
  for (int c = 0; c < classes; ++c) {
    s += "class " + camel(r, 2, true) + ":\n    \"\"\"Keeps " + snake(r, 2) + ".\"\"\"\n\n";
    const int methods = 4 + static_cast<int>(r.below(6));
    for (int m = 0; m < methods; ++m) {
      s += "    def " + snake(r, 2) + "(self, " + snake(r, 1) + "):\n";
      body_lines(r, s, "        ", true);
      s += "        return None\n\n";
    }
  }
  s += "def " + snake(r, 3) + "(x):\n    return x\n";
  return s;
}

// About 3 000 source files (~100 k lines) in nested packages, plus a few
// data files; a rare word sits in a handful of them.
fs::path generate_tree() {
  // `mkdtemp` replaces the six X characters in place, so it needs this writable string instead of
  // a temporary. The fresh name also keeps two runs at the same time apart.
  std::string tmpl = (fs::temp_directory_path() / "ondrix-code-bench-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  Rng r(20240601);
  const int files = 3000;
  for (int i = 0; i < files; ++i) {
    const std::string module = std::string("module") + std::to_string(i % 12);
    const std::string pkg = kWords[r.below(kWordCount)];
    std::string rel, text;
    // Shares out the languages by twentieths: 0-7 Java (40 %), 8-13 TypeScript (30 %), 14-16
    // JavaScript (15 %), 17-19 Python (15 %).
    const size_t kind = r.below(20);
    if (kind < 8) {
      // The file number at the end makes each name unique. Two files that draw the same words and
      // package would otherwise overwrite each other and leave fewer than 3000.
      const std::string cls = camel(r, 2, true) + std::to_string(i);
      rel = module + "/src/main/java/com/acme/" + pkg + "/" + cls + ".java";
      text = java_file(r, cls);
    } else if (kind < 14) {
      rel = module + "/web/src/" + pkg + "/" + camel(r, 2, false) + std::to_string(i) + ".ts";
      text = script_file(r, true);
    } else if (kind < 17) {
      rel = module + "/web/lib/" + pkg + "/" + camel(r, 2, false) + std::to_string(i) + ".js";
      text = script_file(r, false);
    } else {
      rel = module + "/py/" + pkg + "/" + snake(r, 2) + std::to_string(i) + ".py";
      text = python_file(r);
    }
    // True for i = 7, 607, 1207, 1807 and 2407, so exactly five files hold the rare word, once
    // each and on the last line.
    if (i % 600 == 7) text += "// see " + std::string(kRareWord) + " for the history\n";
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
    // Thirty small JSON files, for i = 0, 100, ... 2900. The module folder already exists, because
    // the source file written just before lies below it.
    if (i % 100 == 0) std::ofstream(root / (module + "/config" + std::to_string(i) + ".json")) << "{\"a\": 1}\n";
  }
  return root;
}

// The trees measured: the generated one, and ONDRIX_BENCH_TREE when set.
struct Trees {
  // Owned by this object and deleted with it, unlike `real`, which belongs to the user and which
  // the destructor must leave alone.
  fs::path generated;
  fs::path real;
  fs::path scratch;  // caches and peer output
  Trees() {
    generated = generate_tree();
    // Unset and empty are treated alike: `real` stays an empty path, which `skip_missing_tree`
    // tests for.
    if (const char* t = std::getenv("ONDRIX_BENCH_TREE"); t && *t) real = t;
    std::string tmpl = (fs::temp_directory_path() / "ondrix-code-bench-out-XXXXXX").string();
    scratch = ::mkdtemp(tmpl.data());
  }
  ~Trees() {
    // With an error code `remove_all` reports a failure instead of throwing, and an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(generated, ec);
    fs::remove_all(scratch, ec);
  }
  // `which` is the benchmark's argument: 0 is the generated tree, any other value the real one.
  // The result refers into the shared object, so callers may keep it for the whole benchmark.
  const fs::path& tree(int64_t which) const { return which == 0 ? generated : real; }
  // One cache file per tree, so the cold runs on one tree do not delete the cache of the other. It
  // lies in `scratch`, outside the trees being indexed and searched.
  fs::path cache(int64_t which) const { return scratch / ("cache" + std::to_string(which) + ".json"); }
};

Trees& trees() {
  // Built on the first call and destroyed at normal exit, which is when the temporary folders are
  // removed.
  static Trees t;
  return t;
}

// --- peers ------------------------------------------------------------------

// Wall time of a child process with its output thrown away; -1 when it cannot run.
double run_ms(const std::vector<std::string>& argv) {
  // The pointers refer to the strings in `argv`, which must therefore outlive the spawn. The array
  // has to end with a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so the tool's figure includes creating and loading its
  // process.
  const auto t0 = Clock::now();
  pid_t pid;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = ms_since(t0);
  // A missing program ends in -1 either way: the spawn itself fails, or the child exits with 127,
  // which is above 1. Death by a signal gives -1 too.
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? ms : -1;  // rg exits 1 when nothing matched
}

double peer_ms(const std::vector<std::string>& argv, int runs = 5) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double t = run_ms(argv);
    // One failed run voids the whole measurement, so a median never mixes in partial results.
    if (t < 0) return -1;
    times.push_back(t);
  }
  return median(times);
}

void report(benchmark::State& state, const std::vector<double>& ours_ms, double peer, const char* peer_name,
            double target) {
  const double ours = median(ours_ms);
  state.counters["ours_ms"] = ours;
  char label[200];
  // Covers the -1 of `peer_ms` and also keeps a zero out of the division below. The index's own
  // time is still reported, without a ratio.
  if (peer <= 0) {
    std::snprintf(label, sizeof label, "ours %.1f ms; %s did not run", ours, peer_name);
  } else {
    state.counters["peer_ms"] = peer;
    state.counters["ratio"] = ours / peer;
    std::snprintf(label, sizeof label, "ours %.1f ms, %s %.1f ms, ratio %.2f (target <= %.1f)", ours, peer_name,
                  peer, ours / peer, target);
  }
  state.SetLabel(label);
}

bool skip_missing_tree(benchmark::State& state) {
  if (!trees().tree(state.range(0)).empty()) return false;
  // `SkipWithError` only marks the state and does not leave the benchmark, so callers must return
  // when this function gives true.
  state.SkipWithError("ONDRIX_BENCH_TREE is not set");
  return true;
}

// --- opening ----------------------------------------------------------------

void BM_ColdOpen(benchmark::State& state) {
  if (skip_missing_tree(state)) return;
  const auto& tree = trees().tree(state.range(0));
  const auto cache = trees().cache(state.range(0));
  std::vector<double> ms;
  size_t files = 0, symbols = 0;
  for (auto _ : state) {
    // Without this, the second iteration would find the cache of the first and measure a warm
    // open. It comes before `t0`, so the deletion is not part of the sample.
    fs::remove(cache);
    const auto t0 = Clock::now();
    auto index = open_code_index(tree, cache);
    // Taken before the counting below and before `index` is destroyed at the end of the iteration,
    // so neither adds to the sample.
    ms.push_back(ms_since(t0));
    files = index.files.size();
    symbols = 0;
    for (const auto& [p, f] : index.symbols) symbols += f.symbols.size();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["symbols"] = static_cast<double>(symbols);
  // The tags file goes to `scratch`, since writing it into the tree would add a file to what later
  // benchmarks walk.
  const double peer = peer_ms({"ctags", "-R", "--languages=Java,JavaScript,TypeScript,Python", "-f",
                               (trees().scratch / "tags").string(), tree.string()},
                              3);
  report(state, ms, peer, "ctags -R", 1.0);
}
// `DenseRange(0, 1)` runs the benchmark once per tree. The fixed iteration count sets how many
// samples the median has.
BENCHMARK(BM_ColdOpen)->DenseRange(0, 1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WarmOpen(benchmark::State& state) {
  if (skip_missing_tree(state)) return;
  const auto& tree = trees().tree(state.range(0));
  const auto cache = trees().cache(state.range(0));
  // An untimed open first, so that a cache exists even when this benchmark is run alone or the
  // tree has changed since.
  open_code_index(tree, cache);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto index = open_code_index(tree, cache);
    ms.push_back(ms_since(t0));
    benchmark::DoNotOptimize(index.files.size());
  }
  // The doubled backslash passes `\n` on as two characters, which find itself turns into a line
  // end.
  const double peer = peer_ms({"find", tree.string(), "-type", "f", "-printf", "%s %T@\\n"});
  report(state, ms, peer, "find -printf", 2.0);
}
BENCHMARK(BM_WarmOpen)->DenseRange(0, 1)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- text search --------------------------------------------------------------

// An app with the tree open as its workspace (no watcher).
struct OpenApp {
  // Filled once in the constructor, so the timed loops do not pay for opening the index.
  ondrix::AppContext app;
  std::vector<std::string> files;  // the text search's file list
  explicit OpenApp(int64_t which) {
    ondrix::VaultSession session;
    session.root = trees().tree(which).string();
    // Must come before the loop below, which reads `session.code`. The move into the app has to
    // stay last, as `session` must not be read after it.
    session.code = open_code_index(trees().tree(which), trees().cache(which));
    for (const auto& [path, entry] : session.code.files)
      if (entry.size <= kMaxSymbolFileSize) files.push_back(session.root + "/" + path);
    app.state.vault.with([&](auto& v) { v = std::move(session); });
  }
};

// Runs a command handler directly, with its argument specs spelled out by the caller. Building the
// `Args` happens inside the timed span.
Json call(ondrix::AppContext& app, ondrix::Handler handler, const char* name, Json args,
          std::initializer_list<ondrix::ArgSpec> specs) {
  return handler(app, ondrix::Args(name, args, specs));
}

void text_search(benchmark::State& state, const std::string& word) {
  if (skip_missing_tree(state)) return;
  OpenApp open(state.range(0));
  std::vector<double> ms;
  size_t hits = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The search ignores case to match the `-i` given to rg, so both look for the same thing.
    Json r = call(open.app, code_text_search_command, "code_text_search",
                  {{"query", word}, {"caseSensitive", false}, {"maxResults", 500}},
                  {{"query", ondrix::ArgType::String}, {"caseSensitive", ondrix::ArgType::OptBool},
                   {"maxResults", ondrix::ArgType::OptUInt}});
    ms.push_back(ms_since(t0));
    hits = r.size();
  }
  state.counters["hits"] = static_cast<double>(hits);
  std::vector<std::string> argv = {"rg", "-i", "-F", "--no-messages", word};
  // rg gets the same files by name, so it spends no time walking folders or applying ignore rules.
  // The list travels as process arguments: a tree whose paths exceed the system's limit makes the
  // spawn fail, and the label then says rg did not run.
  argv.insert(argv.end(), open.files.begin(), open.files.end());
  report(state, ms, peer_ms(argv), "rg -i -F", 1.2);
}

// Written in lowercase on purpose: it matches "ZanzibarQuokka" only because the search ignores
// case.
void BM_TextSearchRareWord(benchmark::State& state) { text_search(state, "zanzibarquokka"); }
void BM_TextSearchCommonWord(benchmark::State& state) { text_search(state, "Return"); }
BENCHMARK(BM_TextSearchRareWord)->DenseRange(0, 1)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSearchCommonWord)->DenseRange(0, 1)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- symbol and file search over a large index --------------------------------

// 100 000 files with 10 symbols each, held by an app as its workspace.
ondrix::AppContext& large_index_app() {
  // Allocated once and never deleted, so both search benchmarks share it and exit does not spend
  // time freeing a million symbols.
  static ondrix::AppContext* app = [] {
    auto* a = new ondrix::AppContext;
    ondrix::VaultSession session;
    // No files stand behind this index; the entries exist only in memory.
    session.root = "/nonexistent";
    Rng r(7);
    static constexpr const char* kKinds[] = {"class", "method", "method", "method", "field", "function"};
    for (int i = 0; i < 100000; ++i) {
      // The number keeps the 100 000 paths distinct, since a repeated map key would replace an
      // earlier file. For i = 41 the file lies in module1 and ends in "41.java"; multiples of 3
      // get ".ts".
      const std::string name = camel(r, 2, true) + std::to_string(i) + (i % 3 ? ".java" : ".ts");
      const std::string path = std::string("module") + std::to_string(i % 40) + "/src/" +
                               kWords[r.below(kWordCount)] + "/" + kWords[r.below(kWordCount)] + "/" + name;
      session.code.files[path] = {name, 0, 1000};
      FileSymbols fs{path, 0, 1000, {}};
      for (uint32_t k = 0; k < 10; ++k) {
        const char* kind = kKinds[r.below(std::size(kKinds))];
        // Symbols 0, 4 and 8 of each file are in snake case and the other seven in camel case,
        // with a capital first letter only for the kind "class".
        std::string n = k % 4 == 0 ? snake(r, 2) : camel(r, 2, kind[0] == 'c');
        fs.symbols.push_back({kind, std::move(n), k * 10 + 1,
                              k == 0 ? std::nullopt : std::optional<std::string>(camel(r, 2, true))});
      }
      session.code.symbols[path] = std::move(fs);
    }
    a->state.vault.with([&](auto& v) { v = std::move(session); });
    return a;
  }();
  return *app;
}

// A mix of a whole word, a camel-case name, the middle of a word ("rch" in "search"), a name cut
// short, and "zzz", whose letter occurs in no generated name.
constexpr const char* kQueries[] = {"user", "loadItem", "rch", "payment_inv", "zzz", "Service", "tree_node"};

void p50_label(benchmark::State& state, const std::vector<double>& ms) {
  const double p50 = median(ms);
  state.counters["p50_ms"] = p50;
  char label[120];
  std::snprintf(label, sizeof label, "p50 %.1f ms over %zu queries (target <= 50 ms)", p50, ms.size());
  state.SetLabel(label);
}

void BM_SymbolSearchMillionSymbols(benchmark::State& state) {
  auto& app = large_index_app();
  std::vector<double> ms;
  size_t q = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The seven queries take turns, so 35 iterations run each of them five times and the median is
    // taken over the mix. "kinds" and "limit" are declared but not passed, as both are optional.
    Json r = call(app, code_symbol_search_command, "code_symbol_search",
                  {{"query", kQueries[q++ % std::size(kQueries)]}},
                  {{"query", ondrix::ArgType::String}, {"kinds", ondrix::ArgType::OptStringArray},
                   {"limit", ondrix::ArgType::OptUInt}});
    ms.push_back(ms_since(t0));
    benchmark::DoNotOptimize(r.size());
  }
  p50_label(state, ms);
}
BENCHMARK(BM_SymbolSearchMillionSymbols)->Iterations(35)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FileSearchHundredThousandFiles(benchmark::State& state) {
  auto& app = large_index_app();
  std::vector<double> ms;
  size_t q = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Json r = call(app, code_file_search_command, "code_file_search", {{"query", kQueries[q++ % std::size(kQueries)]}},
                  {{"query", ondrix::ArgType::String}, {"limit", ondrix::ArgType::OptUInt}});
    ms.push_back(ms_since(t0));
    benchmark::DoNotOptimize(r.size());
  }
  p50_label(state, ms);
}
BENCHMARK(BM_FileSearchHundredThousandFiles)->Iterations(35)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Since fixtures are built on demand, a filter that selects only the large-index benchmarks writes
// no tree to disk.
BENCHMARK_MAIN();
