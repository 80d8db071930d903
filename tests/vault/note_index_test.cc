// The note index on real folders: the walk, the cache and its reuse, the
// catalog's lookups against a scan of every note, and the commands.
#include "build_paths.h"
#include "vault/note_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "app/dispatcher.h"
#include "config/vault_opening.h"
#include "folder_swapper.h"
#include "test_support.h"
#include "vault/note_cache.h"
#include "vault/note_index_text.h"
#include "vault/note_queries.h"
#include "util/unicode_text.h"

namespace ondrix::vault {
namespace {

using testing::read_text;
using testing::write_text;

// Keys come out in the map's own order, which is by bytes, so the expected lists below put
// "Notes.MD" before "a.md".
std::vector<std::string> keys(const NoteMap& notes) {
  std::vector<std::string> out;
  for (const auto& [k, n] : notes) out.push_back(k);
  return out;
}

// Sets both times to a whole second with no nanoseconds. An ASSERT here leaves this helper but not
// the calling test, which goes on with the failure recorded.
void set_mtime(const std::filesystem::path& p, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Every test gets its own vault and config folder. `cache` is built from `config` and must stay
// declared after it, since members are initialised in the order of their declaration. The folders
// above the cache file do not exist at the start.
class NoteIndexTest : public ::testing::Test {
 protected:
  testing::TempDir vault;
  testing::TempDir config;
  std::filesystem::path cache = config / "cache/index/0123.json";

  // A failed load is recorded and answered with an empty map, so the test goes on without touching
  // an empty optional.
  NoteMap load(const ScanProgress& progress = {}) {
    auto notes = load_note_index(vault.path(), cache, progress);
    EXPECT_TRUE(notes.has_value());
    return notes ? *notes : NoteMap{};
  }
};

TEST_F(NoteIndexTest, TheWalkFindsNotesAndSkipsTheRest) {
  // The ending matches in either case ("Notes.MD") but ".markdown" is no note. Names that begin
  // with a dot are skipped at any depth, while "node_modules" is skipped just in this spelling, so
  // "sub/Node_Modules/kept.md" stays. The last name holds a real backslash, which its key shows as
  // '/'.
  for (const char* rel : {"a.md", "Notes.MD", "sub/deep/c.md", "notes.markdown", "x.txt", ".hidden.md", ".git/g.md",
                          ".ondrix/o.md", "node_modules/n.md", "$RECYCLE.BIN/r.md", "System Volume Information/s.md",
                          "sub/.dot/d.md", "sub/node_modules/e.md", "sub/Node_Modules/kept.md", "back\\slash.md"})
    write_text(vault / rel, "# " + std::string(rel));
  // A lone FF byte is not valid UTF-8. The key carries U+FFFD (EF BF BD) in its place, so the key
  // can no longer be used to open the file.
  write_text(vault / std::string("bad\xFF.md"), "[[x]]");
  // Links to files and to folders are both left out; following "sub/loop" would lead back to the
  // vault root again and again.
  std::filesystem::create_symlink("a.md", vault / "link.md");
  std::filesystem::create_directory_symlink("..", vault / "sub/loop");
  std::filesystem::create_directory(vault / "folder.md");
  // A plain open of a FIFO for reading waits for a writer, so a walk that took this for a note
  // could hang here.
  ASSERT_EQ(::mkfifo((vault / "pipe.md").c_str(), 0644), 0);

  const NoteMap notes = load();
  EXPECT_EQ(keys(notes), (std::vector<std::string>{"Notes.MD", "a.md", "back/slash.md", "bad\xEF\xBF\xBD.md",
                                                  "sub/Node_Modules/kept.md", "sub/deep/c.md"}));
  EXPECT_EQ(notes.at("sub/deep/c.md").title, "c");
  // Each file's heading is its own relative path, so this shows that the text was read from the
  // file the key names.
  EXPECT_EQ(notes.at("sub/deep/c.md").headings.at(0).text, "sub/deep/c.md");
  EXPECT_EQ(notes.at("bad\xEF\xBF\xBD.md").links.size(), 1u);  // read through its real name
}

TEST_F(NoteIndexTest, UnreadableFolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  write_text(vault / "locked/x.md", "x");
  write_text(vault / "open.md", "y");
  std::filesystem::permissions(vault / "locked", std::filesystem::perms::none);
  const NoteMap notes = load();
  // Access is given back before the expectation, so the folder can be listed and removed again
  // whatever the result is.
  std::filesystem::permissions(vault / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(keys(notes), std::vector<std::string>{"open.md"});
}

TEST_F(NoteIndexTest, CacheIsReusedBySizeAndWholeSecondTime) {
  // "#one" and the later "#two" are both four bytes long. With the time set back as well, size and
  // time cannot tell the two versions apart.
  write_text(vault / "a.md", "#one");
  write_text(vault / "gone.md", "x");
  set_mtime(vault / "a.md", 1000000000);
  load();
  ASSERT_TRUE(std::filesystem::exists(cache));

  // Same size, same second: the cached record stays although the text changed.
  write_text(vault / "a.md", "#two");
  set_mtime(vault / "a.md", 1000000000);
  std::filesystem::remove(vault / "gone.md");
  write_text(vault / "new.md", "#new");
  NoteMap notes = load();
  // The record of the removed file is dropped although the cache still had it, and the new file is
  // parsed although the cache had no record of it.
  EXPECT_EQ(keys(notes), (std::vector<std::string>{"a.md", "new.md"}));
  EXPECT_EQ(notes.at("a.md").tags, std::vector<std::string>{"one"});

  // A new time (or size) parses it again; the cache now holds exactly the index.
  set_mtime(vault / "a.md", 1000000001);
  notes = load();
  EXPECT_EQ(notes.at("a.md").tags, std::vector<std::string>{"two"});
  EXPECT_EQ(notes.at("a.md").mtime, 1000000001u);
  EXPECT_EQ(parse_note_cache(read_text(cache)), notes);
  EXPECT_FALSE(std::filesystem::exists(note_cache_temp(cache)));

  // Nothing changed and the file already holds exactly this index: it is
  // left alone. A cache spelled differently is rewritten.
  set_mtime(cache, 1);
  // The time 1 serves as a mark: a rewrite would give the file the current time, so finding 1
  // afterwards means that it was not written.
  load();
  struct stat st;
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1);
  // A leading space is valid JSON with the same records, so the load gives the same notes, yet the
  // bytes differ from what the writer produces and the file is written again.
  write_text(cache, " " + read_text(cache));
  EXPECT_EQ(load(), notes);
  EXPECT_EQ(read_text(cache), note_cache_text(notes));
}

TEST_F(NoteIndexTest, UnusableCachesAreIgnoredAndRewritten) {
  write_text(vault / "a.md", "#disk");
  set_mtime(vault / "a.md", 1000000000);
  // A record that matches the file's size and time but not its text tells
  // whether the cache was used.
  NoteMap stale;
  // The size 5 is the length of "#disk" and the time is the one set above, so this record passes
  // for the file's own. The tag then tells the source: "stale" from the cache, "disk" from a fresh
  // parse.
  stale["a.md"] = NoteIndex{"a.md", "a", {}, {"stale"}, {}, {}, {}, 1000000000, 5};
  const std::string valid = note_cache_text(stale);
  // Changes the first occurrence of `from`, which must be in the text: with no match,
  // std::string::replace would get npos as its position and throw.
  auto replace = [&](std::string from, std::string to) {
    std::string s = valid;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string text;
    bool used;
  };
  // Unknown members are passed over, whatever their value, but a missing field or a wrong number
  // drops the whole cache. "1e9" is refused although it equals the recorded time, so the spelling
  // counts too. The first "\"a\"" in the text is the title, and the last two cases give it a byte
  // that is not UTF-8 and half of a surrogate pair.
  const Case cases[] = {
      {valid, true},
      {replace("\"version\":1", "\"version\":1,\"extra\":[{\"x\":-1.5e3}]"), true},
      {replace("\"version\":1", "\"version\":2"), false},
      {replace(",\"size\":5", ""), false},
      {replace("\"mtime\":1000000000", "\"mtime\":-1"), false},
      {replace("\"mtime\":1000000000", "\"mtime\":1e9"), false},
      {valid.substr(0, valid.size() / 2), false},
      {valid + "x", false},
      {"", false},
      {"[]", false},
      {"{\"version\":1}", false},
      {"{\"hello\":\"world\"}", false},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), false},
      {replace("\"a\"", "\"\xFF\""), false},
      {replace("\"a\"", "\"\\ud800\""), false},
  };
  for (const auto& c : cases) {
    // Each round puts its own text in place of the cache the previous round left, so the cases do
    // not depend on their order.
    write_text(cache, c.text);
    const NoteMap notes = load();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.at("a.md").tags, std::vector<std::string>{c.used ? "stale" : "disk"}) << c.text;
    // Whether or not the old text was used, the file is a version 1 document with one note
    // afterwards.
    auto rewritten = Json::parse(read_text(cache));
    EXPECT_EQ(rewritten["version"], 1);
    EXPECT_EQ(rewritten["notes"].size(), 1u);
  }
}

// The answer that lists the notes is the cache file's notes array whenever
// the file holds exactly the index afterwards (read unchanged or written
// afresh), and otherwise written from the records; either way the text is
// what writing the notes gives.
TEST_F(NoteIndexTest, AnswerIsTheCachedNotesWhenTheCacheHoldsTheIndex) {
  write_text(vault / "a.md", "---\ntags: [x]\n---\n# A\n[[b|B]]\n");
  write_text(vault / "sub dir/b 笔记.md", "# B\n");
  // The steps build on one another: each starts from the vault and the cache that the one before
  // it left. `cache_holds_index` tells whether the load should return a stamp for the file.
  struct Step {
    const char* what;
    std::function<void()> before;
    bool cache_holds_index;
  };
  const Step steps[] = {
      {"no cache", [] {}, true},
      {"unchanged", [] {}, true},
      {"a note changed", [&] { write_text(vault / "a.md", "# A again, longer\n"); }, true},
      {"a note added", [&] { write_text(vault / "c.md", "#tag\n"); }, true},
      {"cache with an unknown member",
       [&] {
         std::string t = read_text(cache);
         // Position 1 is just after the opening brace, so the new member comes first. The records
         // still match the vault, but the file is no longer in the writer's spelling and is
         // written again, which gives it a stamp.
         t.insert(1, "\"extra\":0,");
         write_text(cache, t);
       },
       true},
      {"cache cannot be written",
       [&] {
         std::filesystem::remove(cache);
         write_text(vault / "a.md", "# A once more\n");
         // With a plain file in place of the cache's folder, neither the folder nor the cache in
         // it can be created. The load must still succeed, just without a stamp. This step has to
         // be the last, as later ones would have no cache.
         std::filesystem::remove_all(cache.parent_path());
         write_text(cache.parent_path(), "a file where the folder belongs");
       },
       false},
  };
  for (const auto& step : steps) {
    step.before();
    auto loaded = load_note_index_with_stamp(vault.path(), cache);
    ASSERT_TRUE(loaded) << step.what;
    ASSERT_EQ(loaded->cache_stamp.has_value(), step.cache_holds_index) << step.what;
    NoteCatalog catalog(loaded->notes);
    // Without a stamp the answer has to be written from the records. With one, it may be taken
    // from the file as long as the file is still that version.
    catalog.set_cache_stamp(loaded->cache_stamp);
    {
      FileTextScope scope;
      const Json answer = notes_answer(catalog, cache);
      EXPECT_EQ(is_file_text_json(answer), step.cache_holds_index) << step.what;
      // The text is compared and not the parsed value, so a difference in spacing, member order or
      // escapes between the two ways would show.
      EXPECT_EQ(dump_compact(answer), notes_json_text(loaded->notes)) << step.what;
    }
    EXPECT_EQ(loaded->notes, load_note_index(vault.path(), cache).value()) << step.what;
  }
}

// The cache document is the same whether one thread writes it or two (from
// 2000 notes on, the second half through an unnamed file).
TEST_F(NoteIndexTest, CacheWrittenInTwoHalvesIsTheWholeDocument) {
  std::filesystem::create_directories(cache.parent_path());
  // The counts lie around the change from one thread to two: 1999 is the last written by one and
  // 2000 the first by two. 2001 cannot be split evenly, and 0 gives an empty array.
  for (size_t count : {0, 1, 1999, 2000, 2001, 4000}) {
    NoteMap notes;
    for (size_t i = 0; i < count; ++i) {
      // The path and the alias hold quotes, a backslash and characters beyond ASCII, so the text
      // needs escapes. 10000 + i keeps the numbers at five digits, so the order of the paths is
      // also the order of the numbers.
      NoteIndex n{"d/" + std::to_string(10000 + i) + " \"q\" 笔记.md", "t", {"a\\b"}, {"x/y"}, {{2, "H\t", 1}}, {}, {}, i, 9};
      // Every seventh note gets a link with all its optional parts set, so records of different
      // lengths lie on both sides of the middle.
      if (i % 7 == 0) n.links.push_back(NoteLink{"[[a#b|c]]", "a", "b", "c", true, 3});
      notes[n.path] = n;
    }
    FileStamp stamp;
    ASSERT_TRUE(write_note_cache(notes, cache, &stamp)) << count;
    EXPECT_EQ(read_text(cache), note_cache_text(notes)) << count;
    // The stamp filled in by the write is handed over as the version wanted, so this also shows
    // that it names the finished file.
    const auto array = read_note_cache_array(cache, nullptr, &stamp);
    ASSERT_TRUE(array) << count;
    EXPECT_EQ(std::string(array->begin(), array->end()), notes_json_text(notes)) << count;
  }
}

// Notes are read beneath the folders the walk listed: a folder swapped for a
// link to somewhere outside the vault meanwhile never brings in what lies
// there.
TEST_F(NoteIndexTest, ScanReadsNotesBeneathTheFoldersItListed) {
  // The swapped folder holds the notes, or a folder of them on the way.
  for (const std::string below : {"", "deeper/"}) {
    testing::TempDir root, outside;
    for (int i = 0; i < 40; ++i) {
      // Both trees use the same names and differ just in the tag, so a note read from the wrong
      // side shows as "outside".
      write_text(root / "inner" / below / (std::to_string(i) + ".md"), "#inside\n");
      write_text(outside / below / (std::to_string(i) + ".md"), "#outside\n");
    }
    std::filesystem::create_directory_symlink(outside.path(), root / "link");
    testing::FolderSwapper swapper(root / "inner", root / "link");
    // A round may find fewer notes, or none, while the link stands in the folder's place. The
    // number found is therefore not checked, just that what was found came from inside.
    for (int round = 0; round < 60; ++round)
      for (const auto& [key, note] : scan_note_index(root.path()))
        ASSERT_EQ(note.tags, std::vector<std::string>{"inside"}) << key << " in round " << round;
    swapper.stop();
    // Without a single swap the rounds above would have passed without testing anything.
    EXPECT_GT(swapper.swaps(), 0);
  }
}

TEST_F(NoteIndexTest, CacheTextRoundTripsAndIsPlainJson) {
  // The values lie at the edges of what a record can hold: an empty alias, a tag outside the basic
  // plane, control characters, the largest 64-bit time and the largest 32-bit line number. A
  // number that went through a double or a signed type on the way would come back changed.
  NoteMap notes;
  NoteIndex n{"dir/Ünï \"q\".md", "Ünï \"q\"", {"al\\ias", ""}, {"t/a", "😀"}, {{1, "H\t1", 3}}, {}, {{"b-1", 9}},
              18446744073709551615ull, 0};
  n.links.push_back(NoteLink{"[[x\n|y]]", "x\n", std::nullopt, "y", false, 4});
  n.links.push_back(NoteLink{"![[a#b]]", "a", "b\x01", std::nullopt, true, 4294967295u});
  notes[n.path] = n;
  notes["z.md"] = NoteIndex{"z.md", "z", {}, {}, {}, {}, {}, 0, 0};
  const std::string text = note_cache_text(notes);
  EXPECT_EQ(parse_note_cache(text), notes);

  // The same document built with the general JSON library, as a second opinion on the hand-written
  // text. "dir/..." sorts before "z.md", so the array is in the map's order.
  Json expected = {{"version", 1}, {"notes", Json::array({Json(notes.at(n.path)), Json(notes.at("z.md"))})}};
  EXPECT_EQ(Json::parse(text), expected);
  EXPECT_EQ(text, expected.dump());  // compact, fields in their order
  EXPECT_EQ(notes_json_text(notes), notes_json(notes).dump());

  // The flag is true when the parsed text is byte for byte what the writer would give for these
  // records. This is stricter than being valid JSON with the same content.
  bool canonical = false;
  ASSERT_TRUE(parse_note_cache(text, &canonical));
  EXPECT_TRUE(canonical);
  auto spelled = [&](std::string from, std::string to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  for (const std::string& other : {spelled(",", ", "), spelled("\"title\"", "\"x\":0,\"title\""),
                                   spelled("\\t", "\\u0009"), spelled("\"Ünï", "\"\\u00dcnï"),
                                   spelled("\\u0001", "\\u0001"), text + "\n"}) {
    ASSERT_TRUE(parse_note_cache(other, &canonical)) << other;
    EXPECT_EQ(canonical, other == text) << other;
  }

  // Escapes the writer never uses are read as JSON defines them.
  std::string escaped = text;
  escaped.replace(escaped.find("\"z\""), 3, "\"\\u00e9\\ud83d\\ude00\\/\"");
  auto parsed = parse_note_cache(escaped);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->at("z.md").title, "é😀/");
}

// Several threads parsing pieces of the cache give what one pass gives.
TEST_F(NoteIndexTest, CacheParsedInPiecesEqualsOnePass) {
  NoteMap notes;
  for (int i = 0; i < 3000; ++i) {
    NoteIndex n{"n" + std::to_string(100000 + i) + ".md", "t", {"a"}, {"x/y"}, {{2, "H", 1}}, {}, {}, 7, 9};
    // The link text holds the characters "},{" that also stand between two records. A search for
    // places to cut the document meets them inside a string, where a cut would be wrong.
    n.links.push_back(NoteLink{"[[},{\"path\":\"]]", "},{\"path\":\"", std::nullopt, std::nullopt, false, 3});
    notes[n.path] = n;
  }
  const std::string text = note_cache_text(notes);
  ASSERT_GT(text.size(), 700000u);  // several pieces
  std::string spaced = text;
  // The text ends in "]}", so the space goes in after the last record and before the closing
  // bracket: still valid, but no longer canonical.
  spaced.insert(spaced.size() - 2, " ");
  std::string repeated = text;  // the first record again at the end: a later record wins
  repeated.insert(repeated.size() - 2, "," + text.substr(22, text.find("},{") + 1 - 22));
  // The records all have the same length L, so the text takes 22 + 3000L + 2999 + 2 bytes. Half of
  // it, rounded down, is 1500L + 1511, ten bytes before the end of record 1500. Closing the
  // document there leaves a broken record, which both ways must refuse. The last text has no
  // records at all.
  for (const std::string& t : {text, spaced, repeated, text.substr(0, text.size() / 2) + "]}", std::string("{\"version\":1,\"notes\":[]}")}) {
    bool canonical_once = false;
    auto once = parse_note_cache(t, &canonical_once);
    // The whole document, and its notes array alone as read from a file.
    std::vector<NoteCacheParser*> parsers;
    NoteCacheParser whole{std::string(t)};
    parsers.push_back(&whole);
    const std::string_view head = "{\"version\":1,\"notes\":";
    std::optional<NoteCacheParser> array;
    if (t.starts_with(head) && t.ends_with("}")) {
      // `head` stops before the '[' and the final '}' is left off, so the parser gets exactly the
      // array with its brackets. In this form it never sees the version.
      array.emplace(std::vector<std::uint8_t>(t.begin() + head.size(), t.end() - 1));
      parsers.push_back(&*array);
    }
    for (NoteCacheParser* parser : parsers) {
      // Two threads work on the same parser at once. finish() comes after the join, when neither
      // is still at work on a piece.
      std::thread helper([&] { parser->help(); });
      parser->help();
      helper.join();
      bool canonical_pieces = false;
      auto pieces = parser->finish(&canonical_pieces);
      // Pieces and one pass must agree on failure too, so a text that one refuses is refused by
      // the other. The notes and the canonical flag are compared when there is a result.
      ASSERT_EQ(pieces.has_value(), once.has_value());
      if (once) {
        EXPECT_EQ(*pieces, *once);
        EXPECT_EQ(canonical_pieces, canonical_once);
      }
    }
  }
}

// The notes array is read from the file as the answer text, only from the
// version asked for and only from a file shaped as a cache document.
TEST_F(NoteIndexTest, NotesArrayIsReadFromTheCacheFile) {
  NoteMap notes;
  notes["a.md"] = NoteIndex{"a.md", "a", {"x"}, {}, {}, {}, {}, 1, 2};
  notes["b.md"] = NoteIndex{"b.md", "b", {}, {"t"}, {}, {}, {}, 3, 4};
  std::filesystem::create_directories(cache.parent_path());
  FileStamp written, read;
  ASSERT_TRUE(write_note_cache(notes, cache, &written));
  // The second argument receives the stamp of the file that was read, while the third names the
  // version it has to be. Both may be left out.
  auto text = read_note_cache_array(cache, &read);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), notes_json_text(notes));
  EXPECT_EQ(read, written);
  EXPECT_TRUE(read_note_cache_array(cache, nullptr, &written));

  // Rewritten with the same bytes, it is another version.
  ASSERT_TRUE(write_note_cache(notes, cache));
  // The stamp stands for one written file and not for its content, so an old stamp does not match
  // even when the bytes are equal.
  EXPECT_FALSE(read_note_cache_array(cache, nullptr, &written));

  const std::string good = read_text(cache);
  // In turn: nothing at all, the closing brace missing, a space after the end, another version,
  // the array closed by a brace, and a bracket before the document. The first 12 bytes are
  // "{\"version\":1", so substr(12) goes on right after the number.
  for (const std::string& bad : {std::string(), std::string("{\"version\":1,\"notes\":[]"), good + " ",
                                 "{\"version\":2" + good.substr(12), good.substr(0, good.size() - 2) + "}}",
                                 std::string("[") + good}) {
    write_text(cache, bad);
    EXPECT_FALSE(read_note_cache_array(cache)) << bad;
  }
  write_text(cache, "{\"version\":1,\"notes\":[]}");
  // An empty array is a good answer of two bytes and must not be mistaken for a failed read.
  EXPECT_EQ(read_note_cache_array(cache).value(), std::vector<std::uint8_t>({'[', ']'}));
  std::filesystem::remove(cache);
  EXPECT_FALSE(read_note_cache_array(cache));
}

TEST_F(NoteIndexTest, EveryChangeForgetsTheCacheVersion) {
  // The four numbers name no real file. The catalog hands the stamp back as it was set and need
  // not look at the disk for this.
  const FileStamp stamp{1, 2, 3, 4};
  NoteCatalog catalog(NoteMap{{"a.md", NoteIndex{"a.md", "a", {}, {}, {}, {}, {}, 1, 2}}});
  const std::vector<std::pair<const char*, std::function<void(NoteCatalog&)>>> changes = {
      {"insert", [](NoteCatalog& c) { c.insert_or_assign("b.md", NoteIndex{"b.md", "b", {}, {}, {}, {}, {}, 0, 0}); }},
      {"replace", [](NoteCatalog& c) { c.insert_or_assign("a.md", NoteIndex{"a.md", "a", {}, {}, {}, {}, {}, 5, 5}); }},
      {"erase", [](NoteCatalog& c) { c.erase("a.md"); }},
      {"assign", [](NoteCatalog& c) { c = NoteMap{}; }},
  };
  for (const auto& [what, change] : changes) {
    // Each change works on a fresh copy with the stamp set again, so a stamp lost in one case
    // cannot hide a fault in the next.
    NoteCatalog c = catalog;
    c.set_cache_stamp(stamp);
    NoteCatalog copy = c;
    // A copy holds the same notes and so keeps the stamp; it is a change to the notes that clears
    // it.
    EXPECT_EQ(copy.cache_stamp(), stamp) << what;
    change(c);
    EXPECT_FALSE(c.cache_stamp()) << what;
  }
  NoteCatalog c = catalog;
  c.set_cache_stamp(stamp);
  EXPECT_EQ(c.erase("missing.md"), 0u);
  EXPECT_EQ(c.cache_stamp(), stamp);  // nothing changed
}

TEST_F(NoteIndexTest, SavingCreatesFoldersAndNeverLeavesATornFile) {
  NoteMap notes;
  notes["a.md"] = NoteIndex{"a.md", "a", {}, {}, {}, {}, {}, 1, 2};
  // The temporary name adds to the full file name and does not replace its ending, so it stands in
  // the same folder as the cache.
  EXPECT_EQ(note_cache_temp(cache).filename(), "0123.json.tmp");
  save_note_index(notes, cache);
  EXPECT_EQ(parse_note_cache(read_text(cache)), notes);
  EXPECT_FALSE(std::filesystem::exists(note_cache_temp(cache)));

  // A large index is written by two threads; the file is the same.
  NoteMap many;
  for (int i = 0; i < 25000; ++i) {
    const std::string path = "n" + std::to_string(i) + ".md";
    many[path] = NoteIndex{path, "n", {}, {"t"}, {}, {}, {}, static_cast<uint64_t>(i), 1};
  }
  save_note_index(many, cache);
  EXPECT_EQ(read_text(cache), note_cache_text(many));
  save_note_index(notes, cache);

  // A folder where the temporary file should go: the save fails quietly and
  // the old cache stays whole.
  std::filesystem::create_directory(note_cache_temp(cache));
  notes["b.md"] = notes["a.md"];
  save_note_index(notes, cache);
  EXPECT_EQ(parse_note_cache(read_text(cache))->size(), 1u);
  write_text(vault / "a-file", "x");
  save_note_index(notes, vault / "a-file/below/x.json");  // its folder cannot be created
}

TEST_F(NoteIndexTest, ProgressCountsUpAndVanishingFilesAreLeftOut) {
  for (int i = 0; i < 300; ++i) write_text(vault / ("n" + std::to_string(i) + ".md"), "[[x]]");
  // The callback writes to a plain vector and a plain bool without a lock, so this test relies on
  // load() making one call at a time.
  std::vector<size_t> seen;
  bool deleted = false;
  const NoteMap notes = load([&](size_t done) {
    seen.push_back(done);
    if (!deleted) {  // notes vanish while the scan runs
      deleted = true;
      // Removes the 150 notes with even numbers at the first report. Some may have been read by
      // then, so the index can hold more than the 150 that remain but not fewer.
      for (int i = 0; i < 300; i += 2) std::filesystem::remove(vault / ("n" + std::to_string(i) + ".md"));
    }
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 300u);
  EXPECT_GE(notes.size(), 150u);
  // A note that vanished must be missing altogether. A record without its link would mean that a
  // failed read had been kept as an empty note.
  for (const auto& [key, note] : notes) EXPECT_EQ(note.links.size(), 1u) << key;
  EXPECT_EQ(parse_note_cache(read_text(cache)), notes);
  EXPECT_FALSE(parse_note(vault.path(), "n0.md").has_value());
}

TEST_F(NoteIndexTest, OversizedAndBinaryNotesAreIndexedSafely) {
  // One byte more than 8 MiB (8388608). "#tag\n" takes the place of the first five characters, so
  // the file keeps this size, and "edge.md" is exactly 8 MiB.
  const std::string big(8388609, '#');
  write_text(vault / "big.md", "#tag\n" + big.substr(5));
  write_text(vault / "edge.md", "#tag " + std::string(8388608 - 5, 'x'));
  std::string binary;
  // The fixed seed gives the same bytes in every run. They are mostly not valid UTF-8, and include
  // zeros and control characters.
  std::mt19937 rng(3);
  for (int i = 0; i < 100000; ++i) binary += static_cast<char>(rng());
  write_text(vault / "x.md", binary);
  const NoteMap notes = load();
  EXPECT_EQ(notes.at("big.md").size, 8388609u);
  EXPECT_GT(notes.at("big.md").mtime, 0u);
  // Past the limit the note keeps its size and time but its text is not parsed, so the tag in its
  // first line is missing. At exactly the limit the tag is found.
  EXPECT_TRUE(notes.at("big.md").tags.empty());
  EXPECT_EQ(notes.at("edge.md").tags, std::vector<std::string>{"tag"});
  EXPECT_EQ(notes.at("x.md").size, 100000u);
  EXPECT_EQ(parse_note_cache(read_text(cache)), notes);  // replaced text stays valid JSON
}

// --- queries ----------------------------------------------------------------

NoteIndex note(const std::string& path, std::vector<std::string> aliases = {}, std::vector<std::string> targets = {},
               std::vector<std::string> tags = {}) {
  NoteIndex n;
  n.path = path;
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  n.title = name.substr(0, name.rfind('.'));
  n.aliases = std::move(aliases);
  n.tags = std::move(tags);
  for (auto& t : targets) n.links.push_back(NoteLink{"[[" + t + "]]", t, std::nullopt, std::nullopt, false, 0});
  return n;
}

NoteCatalog catalog(std::vector<NoteIndex> notes) {
  NoteMap map;
  for (auto& n : notes) map[n.path] = n;
  return NoteCatalog(std::move(map));
}

// Resolution and backlinks as a scan over every note, straight from the rules.
std::optional<ResolvedLink> resolve_by_scan(const NoteMap& notes, std::string_view target) {
  // The slow reference for resolve_target. A target with a slash is first tried as a path, with
  // and without ".md"; then titles are tried, and aliases just when no title fits. A blank target
  // resolves to nothing.
  std::string t(trim_unicode(target));
  if (t.empty()) return std::nullopt;
  std::replace(t.begin(), t.end(), '\\', '/');
  const std::string l = lower_full(t);
  if (l.find('/') != std::string::npos)
    for (const auto& [p, n] : notes)
      if (lower_full(p) == l || lower_full(p) == l + ".md") return ResolvedLink{p, false};
  // One ".md" is taken off before titles are compared, so "x.md.md" finds the title "x.md" while
  // "x.md" looks for "x". Aliases below are compared with the target as it is, ending included.
  const std::string k = l.ends_with(".md") ? l.substr(0, l.size() - 3) : l;
  std::vector<std::string> hits;
  for (const auto& [p, n] : notes)
    if (lower_full(n.title) == k) hits.push_back(p);
  if (hits.empty())
    for (const auto& [p, n] : notes)
      for (const auto& a : n.aliases)
        if (lower_full(a) == l) {
          // A note counts once even if two of its aliases fit; otherwise it would make the link
          // look ambiguous by itself.
          hits.push_back(p);
          break;
        }
  if (hits.empty()) return std::nullopt;
  // The first hit in path order wins, and further hits just set the flag: "Plan" with "a/Plan.md"
  // and "b/plan.md" gives the former, marked ambiguous.
  return ResolvedLink{hits[0], hits.size() > 1};
}

std::vector<std::pair<std::string, const NoteLink*>> backlinks_by_scan(const NoteMap& notes, const std::string& p) {
  // The order is by source path and then by place in the note, and a note that links twice appears
  // twice. Links of the note to itself are left out, as are those without a target. The pointers
  // lead into `notes`, which must outlive the result.
  std::vector<std::pair<std::string, const NoteLink*>> out;
  for (const auto& [path, n] : notes) {
    if (path == p) continue;
    for (const auto& l : n.links) {
      if (l.target.empty()) continue;
      auto r = resolve_by_scan(notes, l.target);
      if (r && r->path == p) out.emplace_back(path, &l);
    }
  }
  return out;
}

std::vector<std::pair<std::string, const NoteLink*>> flat(const std::vector<BacklinkRef>& refs) {
  // Links are kept as pointers, so comparing two such lists asks for the very same link objects,
  // not for equal text. Both lists must come from the same catalog.
  std::vector<std::pair<std::string, const NoteLink*>> out;
  for (const auto& r : refs) out.emplace_back(r.source->path, r.link);
  return out;
}

TEST(NoteQueriesTest, ResolutionExamples) {
  const auto notes = catalog({note("a/Plan.md"), note("b/plan.md"), note("c/Other.md", {"Roadmap", "ΟΔΟΣ"}),
                              note("d/x.md.md"), note("İ.md")});
  struct Case {
    const char* target;
    std::optional<std::string> path;
    bool ambiguous;
  };
  // "x/Plan" finds nothing: a wrong folder does not fall back to the bare name. Lowering goes
  // beyond single letters: the capital sigma at the end of "ΟΔΟΣ" becomes 'ς', and 'İ' becomes 'i'
  // followed by U+0307.
  const Case cases[] = {
      {"Plan", "a/Plan.md", true},       {"Plan.md", "a/Plan.md", true},  {"b/plan", "b/plan.md", false},
      {"B\\PLAN.MD", "b/plan.md", false}, {" roadmap ", "c/Other.md", false}, {"x/Plan", std::nullopt, false},
      {"", std::nullopt, false},         {"   ", std::nullopt, false},     {"x.md", std::nullopt, false},
      {"x.md.md", "d/x.md.md", false},   {"οδος", "c/Other.md", false},   {"i\u0307", "İ.md", false},
      {"c/other", "c/Other.md", false},  {"Other/", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto r = resolve_target(notes, c.target);
    EXPECT_EQ(r ? std::optional(r->path) : std::nullopt, c.path) << c.target;
    if (r) {
      EXPECT_EQ(r->ambiguous, c.ambiguous) << c.target;
    }
    EXPECT_EQ(r.has_value(), resolve_by_scan(notes.notes(), c.target).has_value()) << c.target;
  }
}

TEST(NoteQueriesTest, BacklinkExamples) {
  auto notes = catalog({note("Plan.md", {"Roadmap"}, {"Plan", "", "#h"}), note("x/a.md", {}, {"plan", "ROADMAP", "Plan.md", "other"}),
                        note("b.md", {}, {"plan.md", "nothing"}), note("other.md", {}, {"a"})});
  auto refs = find_backlinks(notes, "Plan.md");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : refs) got.emplace_back(r.source->path, r.link->target);
  // "b.md" comes before "x/a.md", whose links keep their order in the note. They reach Plan.md by
  // title, by alias and by file name; its link to itself is not listed.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"b.md", "plan.md"}, {"x/a.md", "plan"}, {"x/a.md", "ROADMAP"}, {"x/a.md", "Plan.md"}}));
  EXPECT_TRUE(find_backlinks(notes, "missing.md").empty());
}

TEST(NoteQueriesTest, TagsCountPrefixesOncePerNote) {
  NoteMap notes;
  for (auto n : {note("1.md", {}, {}, {"a/b/c"}), note("2.md", {}, {}, {"a"}), note("3.md", {}, {}, {"a/b", "a/c", "Project/X"})})
    notes[n.path] = n;
  Json counts = Json::array();
  for (const auto& t : count_tags(notes)) counts.push_back({t.tag, t.count});
  // A tag counts for its parents too, but once per note: "3.md" has both "a/b" and "a/c" and adds
  // one to "a", which makes 3 with the other two notes. Capitals sort first, as bytes.
  EXPECT_EQ(counts, Json::parse(R"([["Project",1],["Project/X",1],["a",3],["a/b",2],["a/b/c",1],["a/c",1]])"));
  auto paths = [](const std::vector<const NoteIndex*>& v) {
    std::vector<std::string> out;
    for (auto* n : v) out.push_back(n->path);
    return out;
  };
  // The query is trimmed and its case ignored, and part of a tag is enough: "Proj" finds
  // "Project/X". An empty query finds all three tagged notes.
  EXPECT_EQ(paths(notes_with_tag(notes, "  Proj ")), std::vector<std::string>{"3.md"});
  EXPECT_EQ(paths(notes_with_tag(notes, "A/B")), (std::vector<std::string>{"1.md", "3.md"}));
  EXPECT_EQ(paths(notes_with_tag(notes, "")).size(), 3u);
}

// The lookups against the scan, on a generated index changed note by note the
// way the watcher changes it.
TEST(NoteQueriesTest, LookupsMatchTheScanThroughChanges) {
  std::mt19937 rng(42);
  // Few names and folders, many of them differing just in case, make clashes common. That is where
  // ambiguity and the choice of the first path matter.
  const std::vector<std::string> names = {"Plan", "plan", "Ideas", "ΟΔΟΣ", "x.md", "Read Me", "İ", "a", "b"};
  const std::vector<std::string> folders = {"", "A/", "a/", "b/c/"};
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  auto random_target = [&]() -> std::string {
    switch (rng() % 6) {
      case 0: return pick(names);
      case 1: return pick(folders) + pick(names);
      case 2: return pick(folders) + pick(names) + ".MD";
      case 3: return " " + pick(names) + "\\x ";
      case 4: return lower_full(pick(names));
      default: return "alias" + std::to_string(rng() % 4);
    }
  };
  auto random_note = [&]() {
    NoteIndex n = note(pick(folders) + pick(names) + (rng() % 5 ? ".md" : ".MD"));
    for (int i = 0, k = static_cast<int>(rng() % 3); i < k; ++i) n.aliases.push_back(rng() % 2 ? "alias" + std::to_string(rng() % 4) : pick(names));
    for (int i = 0, k = static_cast<int>(rng() % 5); i < k; ++i)
      n.links.push_back(NoteLink{"", random_target(), std::nullopt, std::nullopt, false, static_cast<uint32_t>(i)});
    return n;
  };
  NoteCatalog notes;
  for (int step = 0; step < 300; ++step) {
    if (rng() % 4 == 0 && !notes.empty()) {
      auto it = notes.begin();
      std::advance(it, rng() % notes.size());
      // The path is copied because erasing the note destroys the key that `it` refers to.
      const std::string path = it->first;
      notes.erase(path);
    } else {
      NoteIndex n = random_note();
      // Paths come from a small set, so this often replaces a note, and the lookups must forget
      // the old record's title, aliases and links.
      notes.insert_or_assign(n.path, n);
    }
    // The scan resolves every link anew for every note, which is slow, so the comparison runs at
    // every tenth step. Changes in between add up and are checked together.
    if (step % 10) continue;
    for (int i = 0; i < 20; ++i) {
      const std::string t = random_target();
      auto a = resolve_target(notes, t);
      auto b = resolve_by_scan(notes.notes(), t);
      ASSERT_EQ(a.has_value(), b.has_value()) << t;
      if (a) {
        EXPECT_EQ(a->path, b->path) << t;
        EXPECT_EQ(a->ambiguous, b->ambiguous) << t;
      }
    }
    for (const auto& [path, n] : notes) ASSERT_EQ(flat(find_backlinks(notes, path)), backlinks_by_scan(notes.notes(), path)) << path;
  }
  // Copies and moves keep working lookups.
  NoteCatalog copy = notes;
  NoteCatalog moved = std::move(copy);
  for (const auto& [path, n] : moved) EXPECT_EQ(flat(find_backlinks(moved, path)).size(), backlinks_by_scan(moved.notes(), path).size());
}

// --- commands ---------------------------------------------------------------

class NoteCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the isolated config has to be in place before `app` is made, and the
  // dispatcher is built on `app`. They are destroyed in reverse.
  testing::IsolatedConfig config;
  testing::TempDir vault;
  AppContext app;
  Dispatcher d{app};

  Json ok(const std::string& command, Json args = Json::object()) {
    auto r = d.call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value;
    return r.value;
  }
  std::string error(const std::string& command, Json args = Json::object()) {
    auto r = d.call(command, std::move(args));
    EXPECT_FALSE(r.ok) << command;
    // A command that succeeds against expectation gives an empty text, so a comparison with the
    // expected message fails as well.
    return r.ok ? "" : r.error();
  }
};

TEST_F(NoteCommandsTest, AnswersWithoutAVault) {
  EXPECT_EQ(ok("get_all_notes"), Json::array());
  EXPECT_EQ(ok("get_tags"), Json::array());
  EXPECT_EQ(ok("get_backlinks", {{"path", "a.md"}}), Json::array());
  EXPECT_EQ(ok("resolve_link", {{"target", "a"}}), Json::parse(R"({"path":null,"ambiguous":false})"));
  // A blank query is answered before the vault is asked for, so it gives an empty list where "x"
  // below gives an error.
  EXPECT_EQ(ok("search_files", {{"query", "  "}}), Json::array());
  EXPECT_EQ(ok("search_content", {{"query", ""}}), Json::array());
  for (auto [command, args] : std::vector<std::pair<std::string, Json>>{
           {"rebuild_index", Json::object()}, {"search_by_tag", {{"tag", "x"}}},
           {"search_files", {{"query", "x"}}}, {"search_content", {{"query", "x"}}}})
    EXPECT_EQ(error(command, args), "尚未打开知识库") << command;
}

TEST_F(NoteCommandsTest, OpenQueryAndRebuild) {
  write_text(vault / "Plan.md", "---\naliases: [Roadmap]\ntags: [proj/a]\n---\n# Plan\n");
  write_text(vault / "notes/idea.md", "See [[roadmap]] and [[Plan#Goals|goals]] #proj/b\n");
  auto opened = ok("open_vault", {{"path", vault.path().string()}});
  ASSERT_EQ(opened["notes"].size(), 2u);
  EXPECT_EQ(opened["notes"][0]["path"], "Plan.md");
  EXPECT_EQ(opened["notes"][0]["headings"][0], Json::parse(R"({"level":1,"text":"Plan","line":4})"));
  EXPECT_EQ(ok("get_all_notes"), opened["notes"]);
  EXPECT_TRUE(std::filesystem::exists(config::note_cache_file(config.config_dir(), vault.path().string())));

  EXPECT_EQ(ok("get_tags"), Json::parse(R"([{"tag":"proj","count":2},{"tag":"proj/a","count":1},{"tag":"proj/b","count":1}])"));
  EXPECT_EQ(ok("search_by_tag", {{"tag", "PROJ/A"}}), Json::parse(R"([{"path":"Plan.md","title":"Plan","aliases":["Roadmap"]}])"));
  EXPECT_EQ(ok("resolve_link", {{"target", "roadmap"}}), Json::parse(R"({"path":"Plan.md","ambiguous":false})"));
  // Both links of the note count: [[roadmap]] through the alias and [[Plan#Goals|goals]] through
  // the title.
  auto back = ok("get_backlinks", {{"path", "Plan.md"}});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]["source"], "notes/idea.md");
  EXPECT_EQ(back[0]["source_title"], "idea");
  EXPECT_EQ(back[1]["link"], Json::parse(R"({"raw":"[[Plan#Goals|goals]]","target":"Plan","subpath":"Goals","alias":"goals","embed":false,"line":0})"));

  write_text(vault / "new.md", "[[Plan]]");
  std::filesystem::remove(vault / "notes/idea.md");
  auto rebuilt = ok("rebuild_index");
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[1]["path"], "new.md");
  // The removed note's links are gone as well, so the new note is now the first source.
  EXPECT_EQ(ok("get_backlinks", {{"path", "Plan.md"}})[0]["source"], "new.md");
}

// get_all_notes answers from the cache file while it holds exactly the
// index, and from the records when it does not (changed, or rewritten by
// someone else); the text is the same either way.
TEST_F(NoteCommandsTest, AllNotesComeFromTheCacheOnlyWhileItHoldsTheIndex) {
  write_text(vault / "a.md", "# A\n[[b]]\n");
  write_text(vault / "b.md", "---\ntags: [x]\n---\n");
  const auto cache = config::note_cache_file(config.config_dir(), vault.path().string());
  auto text_of = [&](const char* command) {
    auto r = d.call(command, Json::object());
    EXPECT_TRUE(r.ok);
    return dump_compact(r.value);
  };
  auto opened = ok("open_vault", {{"path", vault.path().string()}});
  // The text of the first answer is the measure for all that follow until the vault itself
  // changes.
  const std::string expected = dump_compact(opened["notes"]);
  EXPECT_EQ(text_of("get_all_notes"), expected);

  // Another index in the file: not this session's.
  NoteMap other;
  other["z.md"] = NoteIndex{"z.md", "z", {}, {}, {}, {}, {}, 0, 0};
  ASSERT_TRUE(write_note_cache(other, cache));
  // The foreign file is a good cache document, so its shape gives nothing away; it is refused
  // because it is not the version this session recorded.
  EXPECT_EQ(text_of("get_all_notes"), expected);
  // A file that cannot be read as a cache at all.
  write_text(cache, "not json");
  EXPECT_EQ(text_of("get_all_notes"), expected);

  write_text(vault / "c.md", "[[a]]");
  const std::string rebuilt = text_of("rebuild_index");
  EXPECT_EQ(text_of("get_all_notes"), rebuilt);
  EXPECT_EQ(Json::parse(rebuilt).size(), 3u);
  // Opened again from a cache that holds it.
  EXPECT_EQ(dump_compact(ok("open_vault", {{"path", vault.path().string()}})["notes"]), rebuilt);
  EXPECT_EQ(text_of("get_all_notes"), rebuilt);
}

// Opening the vault that is already open starts from the index in memory
// and checks it against the disk as a cache would be checked: the answer is
// what a first opening would give, whatever became of the cache file.
TEST_F(NoteCommandsTest, ReopeningTheOpenVaultChecksItsIndexAgainstTheDisk) {
  write_text(vault / "a.md", "# A\n[[b]]\n");
  write_text(vault / "b.md", "---\ntags: [x]\n---\n");
  const std::string root = vault.path().string();
  const auto cache = config::note_cache_file(config.config_dir(), root);
  auto fresh = [&] {
    // Reads the vault anew without any cache, which is the answer a first opening has to give.
    auto notes = scan_note_index(vault.path());
    return notes_json(notes);
  };
  ok("open_vault", {{"path", root}});
  EXPECT_EQ(ok("open_vault", {{"path", root}})["notes"], fresh());

  // Changed on disk just now (before the watcher can tell), and the cache
  // file holds another index meanwhile.
  write_text(vault / "a.md", "# A longer\n[[c]]\n");
  std::filesystem::remove(vault / "b.md");
  write_text(vault / "c.md", "#tag");
  NoteMap other;
  other["z.md"] = NoteIndex{"z.md", "z", {}, {}, {}, {}, {}, 0, 0};
  ASSERT_TRUE(write_note_cache(other, cache));
  const Json reopened = ok("open_vault", {{"path", root}})["notes"];
  EXPECT_EQ(reopened, fresh());
  EXPECT_EQ(ok("get_all_notes"), reopened);
  // The foreign index in the file was replaced, and the cache now holds what the disk holds.
  EXPECT_EQ(parse_note_cache(read_text(cache)), scan_note_index(vault.path()));

  // Unchanged, but the cache file was replaced by the same records in
  // another spelling: still the same answer.
  write_text(cache, " " + read_text(cache));
  EXPECT_EQ(ok("open_vault", {{"path", root}})["notes"], reopened);
}

TEST_F(NoteCommandsTest, CacheNamesFollowTheRootText) {
  const auto dir = config.config_dir();
  const std::string root = vault.path().string();
  // The name follows the text of the root and not the folder it leads to: with a slash at the end
  // it is the same folder but another cache.
  std::set<std::filesystem::path> names = {config::note_cache_file(dir, root), config::note_cache_file(dir, root + "/"),
                                           config::note_cache_file(dir, root + "X")};
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(config::note_cache_file(dir, root).filename().string().size(), 64u + 5u);
}

// Through the built binary, as a script would call it.
std::string run_cli(const testing::TempDir& home, const std::string& args) {
  // All folders the program could use for settings and data lie below `home`, so a run does not
  // touch the user's own. The paths stand in single quotes for the shell and must not contain one.
  // Error output joins the answer, so a message there makes the JSON parse fail instead of being
  // lost.
  std::string cmd = "env -u DBUS_SESSION_BUS_ADDRESS HOME='" + home.path().string() + "' XDG_CONFIG_HOME='" +
                    (home / "config").string() + "' XDG_DATA_HOME='" + (home / "data").string() + "' " + ONDRIX_BIN +
                    " " + args + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

TEST(NoteCliTest, CallAnswersFromTheIndex) {
  testing::TempDir home;
  const auto vault = home / "v";
  write_text(vault / "a.md", "---\ntags: [x]\n---\n[[b]] needle\n");
  write_text(vault / "b.md", "# B\n");
  const std::string v = "--vault '" + vault.string() + "' ";
  // Each call is a process of its own, so nothing in memory carries over from one to the next.
  auto all = Json::parse(run_cli(home, "call " + v + "get_all_notes"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["tags"], Json::array({"x"}));
  EXPECT_EQ(all[1]["headings"][0]["text"], "B");
  auto hits = Json::parse(run_cli(home, "call " + v + "search_content '{\"query\":\"NEEDLE\"}'"));
  EXPECT_EQ(hits, Json::parse(R"([{"path":"a.md","title":"a","line":4,"text":"[[b]] needle"}])"));
  auto back = Json::parse(run_cli(home, "call " + v + "get_backlinks '{\"path\":\"b.md\"}'"));
  EXPECT_EQ(back[0]["source"], "a.md");
}

}  // namespace
}  // namespace ondrix::vault
