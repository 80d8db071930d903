/*
 * Checks how an index of a folder's code files is built, refreshed from batches of changed paths
 * and kept in a JSON cache. Opening walks the folder, takes over symbols from the cache or from a
 * previous index where size and modification time still agree, reads the other files, and writes
 * the cache again or hands that write to the caller. Since reuse depends on size and time, several
 * tests pin the times and swap in source text of equal length, so that the symbol names tell a
 * reused entry from a file that was read again.
 */
#include "code_index/code_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "code_index/cache.h"
#include "code_index/search.h"
#include "test_support.h"
#include "util/json.h"

namespace ondrix::code_index {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
using namespace std::string_literals;

// Sets access and modification time alike, on a link itself and not on its target. A failed ASSERT
// here ends only this helper; the calling test goes on.
void set_mtime(const fs::path& p, time_t sec, long nsec) {
  const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

class CodeIndexTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path root() const { return dir / "vault"; }
  // Lies beside the "vault" folder and not in it, so the walk never meets the cache it writes.
  fs::path cache() const { return dir / "config/cache/code-index/0123456789abcdef01234567.json"; }
  fs::path at(const std::string& rel) const { return root() / rel; }
  void write(const std::string& rel, const std::string& text) { write_text(at(rel), text); }

  CodeIndex open() { return open_code_index(root(), cache()); }
  void apply(CodeIndex& index, const std::vector<std::string>& rels) {
    apply_code_changes(index, root(), cache(), rels);
  }

  // Keys come in byte order, capitals before small letters, and the expected lists are written
  // that way.
  static std::vector<std::string> file_keys(const CodeIndex& index) {
    std::vector<std::string> out;
    for (const auto& [k, v] : index.files) out.push_back(k);
    return out;
  }
  static std::vector<std::string> symbol_keys(const CodeIndex& index) {
    std::vector<std::string> out;
    for (const auto& [k, v] : index.symbols) out.push_back(k);
    return out;
  }
  // A file without a symbol entry and one whose entry is empty both give an empty list;
  // `symbol_keys` tells them apart.
  static std::vector<std::string> names(const CodeIndex& index, const std::string& rel) {
    std::vector<std::string> out;
    if (auto it = index.symbols.find(rel); it != index.symbols.end())
      for (const auto& s : it->second.symbols) out.push_back(s.name);
    return out;
  }
  // What the cache file holds, parsed back.
  CodeIndex cached() const {
    CodeIndex c;
    parse_cache(read_text(cache()), c.files, c.symbols);
    return c;
  }
};

TEST_F(CodeIndexTest, OpenIndexesCodeFilesAndSkipsTheRest) {
  write("src/App.ts", "export class App {\n  run() {\n");
  // The extension counts in any letter case: this file must get symbols.
  write("Main.JAVA", "public class Main {\n");
  write(".gitignore", "build/\n");
  write("notes/a.md", "# note\n");
  write("README", "x");
  write("lib.cts", "class Skipped {}\n");
  write("big.js", "class Big {}\n" + std::string(3 << 20, ' '));
  // A lone 0xE9 byte is not valid UTF-8, so the file is listed but gets no symbol entry.
  write("latin1.py", "class Caf\xe9:\n    pass\n");
  // The literal is split so that the "E" of "ELF" is not read as a further hex digit, and the `s`
  // suffix keeps the text beyond the zero byte.
  write("binary.java", "\x7f" "ELF\x00\x01\xff\xfe class X {\n"s);
  // A line of 1 MiB must not stop the scan: the function on the following line is still expected.
  write("long.js", std::string(1 << 20, 'x') + "\nfunction afterLongLine() {}\n");
  for (const char* excluded : {"node_modules/x.js", "a/b/node_modules/y.ts", "pkg/build/gen.ts",
                               "deep/er/target/T.java", ".git/config.js", "x/__pycache__/m.py"})
    write(excluded, "class Hidden {}\n");
  std::string deep;
  // Makes a path 300 folders deep, about 600 characters, which the walk must follow to the bottom.
  for (int i = 0; i < 300; ++i) deep += "d/";
  write(deep + "deep.py", "def bottom():\n");
  // Points back to the root, so a walk that followed links would go round in circles. The file
  // link below is not listed either.
  fs::create_directory_symlink(root(), at("src/loop"));
  fs::create_symlink(at("src/App.ts"), at("link.ts"));
  // Opening a pipe for reading blocks until a writer comes, so the walk has to pass it by despite
  // its .js name.
  ASSERT_EQ(::mkfifo(at("pipe.js").c_str(), 0644), 0);
  write("locked.ts", "class Locked {}\n");
  // Size and time can be had without read permission, so the file is listed while its symbols are
  // missing.
  fs::permissions(at("locked.ts"), fs::perms::none);

  auto index = open();
  EXPECT_EQ(file_keys(index), (std::vector<std::string>{
                                  ".gitignore", "Main.JAVA", "big.js", "binary.java", deep + "deep.py",
                                  "latin1.py", "locked.ts", "long.js", "notes/a.md", "src/App.ts"}));
  // Shorter than the file list: the two files that are not code drop out, as do the oversized, the
  // binary, the wrongly encoded and the locked one. In sorted order locked.ts belongs at position
  // 2, just before long.js.
  std::vector<std::string> with_symbols = {"Main.JAVA", deep + "deep.py", "long.js", "src/App.ts"};
  // Root reads a file without permissions anyway.
  if (::geteuid() == 0) with_symbols.insert(with_symbols.begin() + 2, "locked.ts");
  EXPECT_EQ(symbol_keys(index), with_symbols);
  EXPECT_EQ(names(index, "src/App.ts"), (std::vector<std::string>{"App", "run"}));
  EXPECT_EQ(names(index, "long.js"), (std::vector<std::string>{"afterLongLine"}));
  EXPECT_EQ(index.files.at("src/App.ts").name, "App.ts");
  // 13 bytes of source and 3 MiB of spaces make 3145741: the true size is recorded even though the
  // content gives no symbols.
  EXPECT_EQ(index.files.at("big.js").size, 13u + (3u << 20));
  EXPECT_EQ(index.cache_path, cache());
  // The cache holds exactly the index.
  auto c = cached();
  EXPECT_EQ(c.files, index.files);
  EXPECT_EQ(c.symbols, index.symbols);
}

TEST_F(CodeIndexTest, ModificationTimeIsMillisecondsSince1970) {
  write("a.ts", "x");
  write("old.ts", "x");
  set_mtime(at("a.ts"), 1700000000, 123987654);
  set_mtime(at("old.ts"), -5, 0);
  auto index = open();
  // The time set is 1700000000123.987654 ms; the fraction is cut off, not rounded up to 124.
  EXPECT_EQ(index.files.at("a.ts").mtime, 1700000000123u);
  // Five seconds before 1970 would be negative, which the unsigned field cannot hold, so it
  // becomes 0.
  EXPECT_EQ(index.files.at("old.ts").mtime, 0u);
}

TEST_F(CodeIndexTest, ReopeningReusesCurrentSymbolsAndRewritesTheCache) {
  write("a.ts", "class Alpha {}\n");
  write("b.ts", "class Beta {}\n");
  set_mtime(at("a.ts"), 1700000000, 5'000'000);
  set_mtime(at("b.ts"), 1700000000, 5'000'000);
  std::vector<size_t> progress;
  auto record = [&](size_t done) { progress.push_back(done); };
  open_code_index(root(), cache(), record);
  // Each file counts when the walk meets it and again when it is read.
  EXPECT_EQ(progress.back(), 4u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Same size, same millisecond: not re-read, so the stored symbols stay.
  write("a.ts", "class Gamma {}\n");
  // 5.9 ms is cut to the 5 ms already stored, and "class Gamma {}" is as long as "class Alpha {}",
  // so nothing recorded about the file has changed.
  set_mtime(at("a.ts"), 1700000000, 5'900'000);
  // Only the time changed: re-read.
  write("b.ts", "class Zeta {}\n");
  set_mtime(at("b.ts"), 1700000001, 0);
  // An unknown key in the cache is ignored and gone after the rewrite.
  std::string text = read_text(cache());
  // Position 1 is just behind the opening brace, which makes the new key the first member.
  text.insert(1, "\"extra\": [1, {\"x\": null}],\n ");
  write_text(cache(), text);

  progress.clear();
  auto index = open_code_index(root(), cache(), record);
  EXPECT_EQ(progress.back(), 3u);  // only b.ts was read again
  EXPECT_EQ(names(index, "a.ts"), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(names(index, "b.ts"), (std::vector<std::string>{"Zeta"}));
  // Compared byte for byte, so the extra key and its white space must both be gone.
  EXPECT_EQ(read_text(cache()), serialize_cache(index.files, index.symbols));
}

TEST_F(CodeIndexTest, DamagedOrForeignCachesAreIgnored) {
  write("a.ts", "class Real {}\n");
  auto index = open();
  // A cache claiming other symbols for the unchanged file shows whether it was used.
  index.symbols.at("a.ts").symbols = {{"class", "FromCache", 1, std::nullopt}};
  const std::string good = serialize_cache(index.files, index.symbols);
  // Alters the first occurrence in a copy of `good`. `from` must occur there, or the call throws.
  auto replace = [&](std::string from, std::string to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Any key order, white space and unknown keys are accepted.
  const Json parsed = Json::parse(good);
  // Puts the version behind the lists, so a reader that expects it first, or expects the compact
  // form, would reject this text.
  const std::string reordered = Json{{"symbols", parsed["symbols"]}, {"other", {1, nullptr}},
                                     {"files", parsed["files"]}, {"version", 1}}
                                    .dump(2);
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"valid", good, "FromCache"},
      {"pretty and reordered", reordered, "FromCache"},
      {"version 2", replace("\"version\":1", "\"version\":2"), "Real"},
      {"version as text", replace("\"version\":1", "\"version\":\"1\""), "Real"},
      {"no symbols key", good.substr(0, good.find(",\"symbols\"")) + "}", "Real"},
      {"truncated", good.substr(0, good.size() / 2), "Real"},
      {"trailing garbage", good + "x", "Real"},
      {"negative size", replace("\"size\":", "\"size\":-"), "Real"},
      {"fractional line", replace("\"line\":1", "\"line\":1.5"), "Real"},
      {"not json", "\xff\xfe", "Real"},
      {"empty", "", "Real"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, since the previous `open` has replaced the file with its own
    // cache.
    write_text(cache(), c.text);
    EXPECT_EQ(names(open(), "a.ts"), std::vector<std::string>{c.expected}) << c.name;
  }
}

TEST_F(CodeIndexTest, FilesDeletedWhileClosedLeaveOnTheNextOpen) {
  write("a.ts", "class A {}\n");
  write("gone.ts", "class Gone {}\n");
  write("moved/x.ts", "class X {}\n");
  open();
  fs::remove(at("gone.ts"));
  // The file still exists but now sits below an excluded folder name, which must remove it just as
  // deletion does.
  fs::rename(at("moved"), at("node_modules"));
  auto index = open();
  EXPECT_EQ(file_keys(index), std::vector<std::string>{"a.ts"});
  EXPECT_EQ(symbol_keys(index), std::vector<std::string>{"a.ts"});
}

TEST_F(CodeIndexTest, ReopeningFromThePreviousIndexGivesWhatTheCacheGives) {
  write("keep.ts", "class Keep {}\n");
  write("edit.py", "def before():\n");
  write("touch.java", "class Touched {}\n");
  write("same.ts", "class Same {}\n");
  write("gone.js", "function gone() {}\n");
  write("hide/h.ts", "class Hidden {}\n");
  write("notes/n.md", "# n\n");
  set_mtime(at("touch.java"), 1700000000, 5'000'000);
  set_mtime(at("same.ts"), 1700000000, 5'000'000);
  // This open also writes the cache, so `previous` and the cache file hold the same state from
  // before the edits. The comparison below depends on that.
  CodeIndex previous = open();

  write("edit.py", "def after_edit():\n");
  set_mtime(at("touch.java"), 1700000001, 0);
  write("same.ts", "class Diff {}\n");  // same size, same millisecond: not re-read
  set_mtime(at("same.ts"), 1700000000, 5'900'000);
  fs::remove(at("gone.js"));
  fs::rename(at("hide"), at("node_modules"));
  write("new/n.ts", "class New {}\n");

  std::vector<size_t> cache_progress, previous_progress;
  const CodeIndex from_cache =
      open_code_index(root(), cache(), [&](size_t done) { cache_progress.push_back(done); });
  // Kept before the file is spoiled, as the second open must produce the same bytes without being
  // able to read them.
  const std::string cache_written = read_text(cache());
  // Had the cache file been read, "same.ts" would be re-read and say Diff.
  write_text(cache(), "not json");
  // `previous` still describes the state before the edits, so this run faces the same changes as
  // the one that started from the cache.
  const CodeIndex from_previous = open_code_index(
      root(), cache(), [&](size_t done) { previous_progress.push_back(done); }, nullptr, &previous);

  EXPECT_EQ(from_previous.files, from_cache.files);
  EXPECT_EQ(from_previous.symbols, from_cache.symbols);
  EXPECT_EQ(previous_progress.back(), cache_progress.back());
  EXPECT_EQ(read_text(cache()), cache_written);
  EXPECT_TRUE(previous.files.empty() && previous.symbols.empty());  // taken
  EXPECT_EQ(file_keys(from_previous), (std::vector<std::string>{"edit.py", "keep.ts", "new/n.ts", "notes/n.md",
                                                                "same.ts", "touch.java"}));
  EXPECT_EQ(names(from_previous, "edit.py"), std::vector<std::string>{"after_edit"});
  EXPECT_EQ(names(from_previous, "same.ts"), std::vector<std::string>{"Same"});
  EXPECT_EQ(from_previous.files.at("touch.java").mtime, 1700000001000u);

  // The index of another cache file is no baseline: the cache file is read.
  CodeIndex foreign = from_cache;
  foreign.cache_path = dir / "other.json";
  // The emptied symbols are a marker: had this index been taken as the baseline, the unchanged
  // keep.ts would come back without its class.
  foreign.symbols.at("keep.ts").symbols.clear();
  const CodeIndex reopened = open_code_index(root(), cache(), {}, nullptr, &foreign);
  EXPECT_EQ(reopened.symbols, from_cache.symbols);
  EXPECT_EQ(foreign.files, from_cache.files);  // left alone
}

TEST_F(CodeIndexTest, AHandedBackCacheWriteWaitsForTheCaller) {
  write("a.ts", "class A {}\n");
  write("n.md", "# n\n");
  CodeIndex previous;
  // Writes go through a temporary file and a rename, so a write shows as a new inode.
  auto inode = [&]() -> ino_t {
    struct stat st{};
    // Zero stands for a missing cache file, which is the state before the first case's write.
    return ::stat(cache().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool from_previous;
  };
  // The cases run in order and build on one another: the first one's cache is current for the
  // second, and the last starts from the index of the third.
  const Case cases[] = {
      {"cold", [&] { fs::remove(cache()); }, false},
      {"cache current", [] {}, false},
      {"a file changed", [&] { write("a.ts", "class Changed {}\n"); }, false},
      {"from the previous index", [&] { write("b.ts", "class B {}\n"); }, true},
  };
  for (const auto& c : cases) {
    c.prepare();
    const ino_t before = inode();
    std::function<void()> save;
    CodeIndex index = open_code_index(root(), cache(), {}, nullptr, c.from_previous ? &previous : nullptr, &save);
    // Opening alone must leave the file as it was; in the first case this means it still does not
    // exist.
    EXPECT_EQ(inode(), before) << c.name;
    // A write is handed over even when the cache was already current, so callers need not tell the
    // cases apart.
    ASSERT_TRUE(save) << c.name;
    save();
    // Needed besides the next check: a cache that had vanished would give 0, which also differs
    // from the old number.
    EXPECT_NE(inode(), 0u) << c.name;
    EXPECT_NE(inode(), before) << c.name;
    EXPECT_EQ(read_text(cache()), serialize_cache(index.files, index.symbols)) << c.name;
    // Comes last because the move empties `index`, which the comparison above still needs.
    previous = std::move(index);
  }
  EXPECT_EQ(names(previous, "b.ts"), std::vector<std::string>{"B"});
}

TEST_F(CodeIndexTest, NamesThatReadTheSameOnceMadeValidGiveOneEntry) {
  // Neither 0xFF nor 0xFE can occur in UTF-8. Each is replaced by U+FFFD, so both names become the
  // same text, written below as the bytes ef bf bd.
  write("a\xff.ts", "class First {}\n");
  write("a\xfe.ts", "class Second {}\n");
  const CodeIndex first = open();
  ASSERT_EQ(first.files.size(), 1u);
  const std::string rel = first.files.begin()->first;
  EXPECT_EQ(rel, "a\xef\xbf\xbd.ts");
  EXPECT_EQ(names(first, rel).size(), 1u);  // read from one of the two files by its name on disk
  // A second open has to settle on the same one of the two files, or the entry would flip between
  // them.
  const CodeIndex again = open();
  EXPECT_EQ(again.files, first.files);
  EXPECT_EQ(again.symbols, first.symbols);
}

TEST_F(CodeIndexTest, WatcherBatchesFollowFilesAndFolders) {
  write("a.ts", "class A {}\n");
  write("old/x.ts", "class X {}\n");
  write("old/sub/y.py", "def y():\n");
  write("gone/z.ts", "class Z {}\n");
  write("becomes_dir.ts", "class F {}\n");
  // Neighbours of "moved/" in byte order, which the folder's refresh leaves alone.
  write("moved.ts", "class Before {}\n");
  // In byte order '.' is 0x2e, '/' is 0x2f and '0' is 0x30, so moved.ts sorts before every
  // "moved/" key and this one after. A range taken one step too wide would touch one of them.
  write("moved0/k.ts", "class After {}\n");
  auto index = open();
  // Searching first builds the search table, which the batch must renew.
  EXPECT_EQ(search_symbols(index, "A2", std::nullopt, 50).size(), 0u);
  EXPECT_EQ(search_files(index, "inner", 50).size(), 0u);

  write("a.ts", "class A2 {}\n");               // edited
  write("new.java", "class N {}\n");            // created
  fs::rename(at("old"), at("moved"));           // folder moved
  fs::remove_all(at("gone"));                   // folder removed
  write("fresh/f.ts", "class F1 {}\n");         // folder created with a file
  write("fresh/node_modules/n.ts", "class H {}\n");
  fs::remove(at("becomes_dir.ts"));             // a file replaced by a folder
  write("becomes_dir.ts/inner.ts", "class I {}\n");
  // Removed so that the later comparison with `cached()` can succeed only if the batch itself
  // wrote the file.
  fs::remove(cache());
  // A folder's name stands for everything below it: "old" and "gone" drop their files, "moved" and
  // "fresh" bring theirs in. "becomes_dir.ts" loses its file entry and gains a folder's content,
  // and "never.ts", which does not exist, adds nothing.
  apply(index, {"a.ts", "new.java", "old", "moved", "gone", "fresh", "becomes_dir.ts", "never.ts"});

  EXPECT_EQ(search_symbols(index, "A2", std::nullopt, 50).size(), 1u);
  EXPECT_EQ(search_files(index, "inner", 50).size(), 1u);
  EXPECT_EQ(file_keys(index),
            (std::vector<std::string>{"a.ts", "becomes_dir.ts/inner.ts", "fresh/f.ts", "moved.ts", "moved/sub/y.py",
                                      "moved/x.ts", "moved0/k.ts", "new.java"}));
  EXPECT_EQ(names(index, "moved0/k.ts"), std::vector<std::string>{"After"});
  EXPECT_EQ(names(index, "a.ts"), std::vector<std::string>{"A2"});
  EXPECT_EQ(names(index, "moved/sub/y.py"), std::vector<std::string>{"y"});
  EXPECT_EQ(cached().files, index.files);
  EXPECT_EQ(indexed_files_under(index, "moved"), (std::vector<std::string>{"moved/sub/y.py", "moved/x.ts"}));
  EXPECT_EQ(indexed_files_under(index, "a.ts"), std::vector<std::string>{"a.ts"});
  // The empty path stands for the root and gives all eight files.
  EXPECT_EQ(indexed_files_under(index, "").size(), 8u);

  // An empty batch saves nothing; an unchanged file is left alone.
  fs::remove(cache());
  apply(index, {});
  EXPECT_FALSE(fs::exists(cache()));
  // One unchanged path is enough for the missing cache to be written again, with the whole index
  // in it.
  apply(index, {"a.ts"});
  EXPECT_EQ(cached().symbols, index.symbols);
}

TEST(CodeCache, WritesCompactJsonInFieldOrderAndReadsItBack) {
  FileMap files;
  SymbolMap symbols;
  files["dir/\"q\"\\.ts"] = {"\"q\"\\.ts", 12, 34};
  files["é.ts"] = {"é.ts", 1, 2};
  symbols["é.ts"] = {"é.ts", 1, 2, {{"class", "A\n\x01", 3, "C"}, {"method", "m", 4, std::nullopt}}};
  const std::string text = serialize_cache(files, symbols);
  EXPECT_EQ(text,
            "{\"version\":1,\"files\":[[\"dir/\\\"q\\\"\\\\.ts\",{\"name\":\"\\\"q\\\"\\\\.ts\",\"mtime\":12,"
            "\"size\":34}],[\"é.ts\",{\"name\":\"é.ts\",\"mtime\":1,\"size\":2}]],\"symbols\":[{\"path\":"
            "\"é.ts\",\"mtime\":1,\"size\":2,\"symbols\":[{\"kind\":\"class\",\"name\":\"A\\n\\u0001\","
            "\"line\":3,\"container\":\"C\"},{\"kind\":\"method\",\"name\":\"m\",\"line\":4,"
            "\"container\":null}]}]}");
  FileMap files2;
  SymbolMap symbols2;
  // Starts false so that true can only come from the parser. It is still true when the foreign
  // text is parsed below, so false there shows that it is set on that call too.
  bool canonical = false;
  ASSERT_TRUE(parse_cache(text, files2, symbols2, &canonical));
  EXPECT_TRUE(canonical);
  EXPECT_EQ(files2, files);
  EXPECT_EQ(symbols2, symbols);
  // Escapes written by other JSON writers, a missing container, a repeated path.
  ASSERT_TRUE(parse_cache(
      R"({"version":1,"files":[["a",{"name":"\u00e9\ud83d\ude00\/","mtime":0,"size":0}],)"
      R"(["a",{"size":9,"mtime":8,"name":"b"}]],"symbols":[{"path":"a","mtime":8,"size":9,)"
      R"("symbols":[{"kind":"k","name":"n","line":1}]}]})",
      files2, symbols2, &canonical));
  EXPECT_FALSE(canonical);
  // The later of the two "a" entries wins, and its values land in the right fields although size
  // comes before mtime in the text.
  EXPECT_EQ(files2.at("a"), (CodeFileEntry{"b", 8, 9}));
  EXPECT_EQ(symbols2.at("a").symbols.at(0).container, std::nullopt);
  EXPECT_FALSE(parse_cache(R"({"version":1,"files":[["a",{"name":"\ud83d","mtime":0,"size":0}]],"symbols":[]})",
                           files2, symbols2));
  // The map held "a" before this call; a failed parse leaves no old entries behind in it.
  EXPECT_TRUE(files2.empty());
}

}  // namespace
}  // namespace ondrix::code_index
