/*
 * Checks the three searches: symbols by name, files by name and path, and lines of text inside
 * files. The symbol and file searches run on an index filled by hand, so no source is parsed, and
 * the expected lists pin both the matches and their ranking. The text search reads real files in a
 * temporary folder, through a fixture that records each path it writes. All three are called with
 * a limit on the number of hits.
 */
#include "code_index/search.h"

#include <gtest/gtest.h>

#include "code_index/text_search.h"
#include "test_support.h"

namespace ondrix::code_index {
namespace {

using testing::write_text;

// An index holding the given symbols (file, kind, name) in one line each.
CodeIndex with_symbols(const std::vector<std::tuple<std::string, std::string, std::string>>& defs) {
  CodeIndex index;
  for (const auto& [path, kind, name] : defs) {
    // The first use of a path creates its entry and later ones add to it, so definitions for
    // different files may be mixed in the input.
    auto& fs = index.symbols[path];
    fs.path = path;
    fs.symbols.push_back({kind, name, static_cast<uint32_t>(fs.symbols.size() + 1), std::nullopt});
  }
  return index;
}

std::vector<std::string> symbol_names(const CodeIndex& index, std::string_view query,
                                      std::optional<std::vector<std::string>> kinds = std::nullopt,
                                      size_t limit = 50) {
  std::vector<std::string> out;
  for (const auto& m : search_symbols(index, query, kinds, limit)) out.push_back(m.symbol->name);
  return out;
}

TEST(SymbolSearch, RanksPrefixThenWordStartThenContains) {
  // `username` and `UserService` start with the query, `getUser` and `fetch_user_data` have it at
  // the start of an inner word, and `superuser` merely contains it. Path order does not decide
  // first within a group: `username` in `c.ts` comes before `UserService` in `b.ts`.
  const auto index = with_symbols({{"b.ts", "class", "UserService"},
                                   {"b.ts", "method", "getUser"},
                                   {"a.ts", "field", "superuser"},
                                   {"c.ts", "function", "fetch_user_data"},
                                   {"c.ts", "field", "username"},
                                   {"c.ts", "field", "orders"}});
  // The query is trimmed and its case ignored, so this is the same search as "user".
  EXPECT_EQ(symbol_names(index, "  USER "),
            (std::vector<std::string>{"username", "UserService", "getUser", "fetch_user_data", "superuser"}));
  EXPECT_EQ(symbol_names(index, "user", std::vector<std::string>{"method"}), std::vector<std::string>{"getUser"});
  // An empty list of kinds allows no kind at all, while nullopt turns the filter off.
  EXPECT_EQ(symbol_names(index, "user", std::vector<std::string>{}), std::vector<std::string>{});
  EXPECT_EQ(symbol_names(index, "user", std::nullopt, 0), std::vector<std::string>{});
  EXPECT_EQ(symbol_names(index, "   "), std::vector<std::string>{});
  EXPECT_EQ(symbol_names(index, "user", std::nullopt, 2), (std::vector<std::string>{"username", "UserService"}));
}

TEST(SymbolSearch, TiesKeepPathThenLineOrderAndBoundariesFollowTheRules) {
  const auto index = with_symbols({{"b.ts", "method", "load"},
                                   {"a.ts", "method", "load"},
                                   {"a.ts", "field", "load"},
                                   {"a.ts", "field", "$load"},
                                   {"a.ts", "field", "reLoad"},
                                   {"a.ts", "field", "RELOAD"},
                                   {"a.ts", "field", "x2Load"},
                                   {"a.ts", "field", "xloadLoad"}});
  const auto hits = search_symbols(index, "load", std::nullopt, 50);
  std::vector<std::string> shown;
  for (const auto& h : hits) shown.push_back(*h.path + ":" + h.symbol->name + "@" + std::to_string(h.symbol->line));
  EXPECT_EQ(shown, (std::vector<std::string>{"a.ts:load@1", "a.ts:load@2", "b.ts:load@1", "a.ts:$load@3",
                                             "a.ts:reLoad@4", "a.ts:x2Load@6", "a.ts:xloadLoad@7",
                                             "a.ts:RELOAD@5"}));
  // Full Unicode lower-casing on both sides: a capital sigma at the end of a
  // word becomes the final sigma, a dotted capital I becomes "i" + U+0307.
  const auto unicode = with_symbols({{"u.ts", "class", "\u03A3\u039F\u03A6\u039F\u03A3"},
                                     {"u.ts", "class", "\u0130ndex"}});
  // The query ends in a capital sigma too, so both sides lower to the final form and match. The
  // next query holds the ordinary small sigma, which stays as it is and misses.
  EXPECT_EQ(symbol_names(unicode, "\u03A6\u039F\u03A3").size(), 1u);
  EXPECT_EQ(symbol_names(unicode, "\u03C6\u03BF\u03C3").size(), 0u);
  EXPECT_EQ(symbol_names(unicode, "\u0130n"), std::vector<std::string>{"\u0130ndex"});
  // The combining dot U+0307 sits between "i" and "n" in the lowered name, so plain "index" is not
  // part of it.
  EXPECT_EQ(symbol_names(unicode, "index").size(), 0u);
}

TEST(FileSearch, RanksStemThenNameThenPath) {
  CodeIndex index;
  // Both `App.vue` files have exactly the query as their stem and lead, in path order.
  // `app.config.js` starts with it, `.app` and `MyApp.java` contain it in the name, and
  // `src/app/index.ts` has it only in a folder. `other.txt` must not appear.
  for (const char* path : {"src/app/index.ts", "lib/MyApp.java", "web/App.vue", "app.config.js", "src/App.vue",
                           ".app", "other.txt"}) {
    const std::string p = path;
    // The name is the part after the last slash: `lib/MyApp.java` has it at index 3, so the name
    // starts at 4. A path without a slash is taken whole.
    index.files[p] = {p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1), 0, 0};
  }
  std::vector<std::string> paths;
  for (const auto& m : search_files(index, "APP", 50)) paths.push_back(*m.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"src/App.vue", "web/App.vue", "app.config.js", ".app",
                                             "lib/MyApp.java", "src/app/index.ts"}));
  EXPECT_TRUE(search_files(index, " ", 50).empty());
  EXPECT_EQ(search_files(index, "app", 1).size(), 1u);
}

// `paths` is the list of files handed to the search, so a file is searched only if it went through
// `add`.
class TextSearchTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::vector<std::string> paths;
  void add(const std::string& rel, const std::string& text) {
    write_text(dir / rel, text);
    paths.push_back(rel);
  }
  std::vector<std::string> search(const std::string& q, bool case_sensitive = false, size_t max = 500) {
    std::vector<std::string> out;
    for (const auto& h : search_text(dir.path().string(), paths, {q, case_sensitive, max}))
      out.push_back(h.path + ":" + std::to_string(h.line_no) + ":" + h.text);
    return out;
  }
};

TEST_F(TextSearchTest, FindsLinesByTheRules) {
  // This file is added before `a.txt`, yet hits from `a.txt` are expected first: the result is
  // ordered by path, not by input.
  add("b.txt", "  Error one\r\nerror two\n\nlast ERROR");
  add("a.txt", "error first\n\t\u3000padded error\u00a0\n");
  add("u.txt", "ΑΡΧΕΙΟ ΣΦΑΛΜΑΣ\nİstanbul\nplain line\n");
  add("bad.txt", "caf\xe9 error\n");
  add("missing.txt", "");
  // The path stays in the list while the file is gone, so the search must pass over a file it
  // cannot open and still return the other hits.
  std::filesystem::remove(dir / "missing.txt");

  struct Case {
    std::string query;
    bool case_sensitive;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"error", false,
       {"a.txt:1:error first", "a.txt:2:padded error", "b.txt:1:Error one", "b.txt:2:error two",
        "b.txt:4:last ERROR", "bad.txt:1:caf\uFFFD error"}},
      {"Error", true, {"b.txt:1:Error one"}},
      // The capital sigma ending the line lower-cases to the final sigma.
      {"\u03C3\u03C6\u03B1\u03BB\u03BC\u03B1\u03C2", false, {"u.txt:1:ΑΡΧΕΙΟ ΣΦΑΛΜΑΣ"}},
      {"\u03C3\u03C6\u03B1\u03BB\u03BC\u03B1\u03C3", false, {}},
      {"i\u0307stanbul", false, {"u.txt:2:İstanbul"}},
      {"PLAIN", false, {"u.txt:3:plain line"}},
      {"\uFFFD", true, {"bad.txt:1:caf\uFFFD error"}},
      {"two\nlast", false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query, c.case_sensitive), c.expected) << c.query;
}

TEST_F(TextSearchTest, LongLinesAreCutAndTheLimitHolds) {
  // After the two leading spaces are trimmed the line has 150 + 6 + 144 = 300 characters. The hit
  // keeps the first 200, which leaves 44 of the `y` characters.
  add("long.txt", "  " + std::string(150, 'x') + "needle" + std::string(144, 'y') + "\n");
  std::string many;
  // Together with `long.txt` this gives 701 matching lines, more than any limit tried below.
  for (int i = 0; i < 700; ++i) many += "needle " + std::to_string(i) + "\n";
  add("many.txt", many);
  EXPECT_EQ(search("xneedley"),
            std::vector<std::string>{"long.txt:1:" + std::string(150, 'x') + "needle" + std::string(44, 'y')});
  // More matches than the limit: exactly the limit comes back, sorted; 0 means 500.
  for (size_t max : {3, 500, 0}) {
    const auto hits = search_text(dir.path().string(), paths, {"needle", false, max});
    EXPECT_EQ(hits.size(), max == 0 ? 500u : max);
    EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](const TextHit& a, const TextHit& b) {
      return a.path != b.path ? a.path < b.path : a.line_no < b.line_no;
    }));
  }
}

}  // namespace
}  // namespace ondrix::code_index
