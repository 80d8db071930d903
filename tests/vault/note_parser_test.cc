// The note parser on text: front matter, wiki links, headings, block ids,
// tags, and input that must neither crash nor take long.
#include "build_paths.h"
#include "vault/note_parser.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "vault/front_matter.h"
#include "util/unicode_text.h"
#include "vault/note_text.h"
#include "vault/note_text.h"

namespace ondrix::vault {
namespace {

NoteIndex parse(std::string_view text) {
  NoteIndex note;
  note.path = "n.md";
  parse_note_text(text, note);
  return note;
}

// Checks only the fields named in `expected`.
void expect_fields(std::string_view text, const Json& expected) {
  // The record is compared through its JSON form. Each expected key must exist there, because
  // operator[] on a const Json does not check for a missing key.
  const Json actual = parse(text);
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(actual[key], value) << key << " of:\n" << text;
}

// Subpath and alias are Json so that null, a part that is absent, stays distinct from "", a part
// that is there but empty: [[x]] has a null alias and [[x|]] has "".
Json link(const char* raw, const char* target, Json subpath, Json alias, bool embed, int line) {
  return {{"raw", raw}, {"target", target}, {"subpath", subpath}, {"alias", alias}, {"embed", embed}, {"line", line}};
}
Json heading(int level, const char* text, int line) { return {{"level", level}, {"text", text}, {"line", line}}; }
Json block(const char* id, int line) { return {{"id", id}, {"line", line}}; }
const Json none = Json::array();

TEST(NoteParserTest, FrontMatterFields) {
  struct Case {
    const char* text;
    Json expected;
  };
  const Case cases[] = {
      {"---\naliases: Plan B\n---\n", {{"aliases", {"Plan B"}}}},
      {"---\naliases: [a, 1, true]\n---\n", {{"aliases", {"a", "1", "true"}}}},
      {"---\nalias: one\n---\n", {{"aliases", {"one"}}}},
      {"---\nalias: one\naliases: two\n---\n", {{"aliases", {"two"}}}},
      {"---\naliases: null\nalias: one\n---\n", {{"aliases", none}}},  // present though null
      {"---\ntags: a, b\n---\n", {{"tags", {"a", "b"}}}},
      {"---\ntags: [x/y, ' ', z]\n---\n", {{"tags", {"x/y", "z"}}}},
      {"---\ntags: 2024\n---\n", {{"tags", {"2024"}}}},
      {"---\ntags: ['#x', Mixed]\n---\n", {{"tags", {"#x", "Mixed"}}}},
      {"---\ntag: [a, a]\n---\n#a #b", {{"tags", {"a", "a", "b"}}}},
      {"---\ntags: true\naliases: {a: 1}\n---\n", {{"tags", none}, {"aliases", none}}},
      {"---\naliases: [[a], {b: 1}, null, ~, '~', x, 0x1F, '0x1F', 1.50, yes]\n---\n",
       {{"aliases", {"~", "x", "31", "0x1F", "1.5", "yes"}}}},
      {"---\naliases: [!custom a, b]\ntags: !custom c\n---\n", {{"aliases", {"b"}}, {"tags", none}}},
      {"---\naliases: |\n  block\n---\n", {{"aliases", {"block"}}}},
      {"---\nAliases: x\nnested: {aliases: y}\n---\n", {{"aliases", none}}},
      // Not front matter: no closing line, or an opening line with extra text.
      {"---\naliases: x\n# H\n", {{"aliases", none}, {"headings", {heading(1, "H", 2)}}}},
      {"--- \naliases: x\n---\n", {{"aliases", none}}},
      {"----\naliases: x\n---\n", {{"aliases", none}}},
      {" ---\naliases: x\n---\n", {{"aliases", none}}},
      // Closed by "..." and by a line with a trailing carriage return.
      {"---\r\naliases: x\r\n...\r\n# H\r\n", {{"aliases", {"x"}}, {"headings", {heading(1, "H", 3)}}}},
      // Invalid YAML, two documents, a key given twice: no fields, the rest still parsed.
      {"---\naliases: [a\n---\n# H", {{"aliases", none}, {"headings", {heading(1, "H", 3)}}}},
      {"---\naliases: a\n--- \naliases: b\n---\n", {{"aliases", none}}},
      {"---\ntags: a\ntags: b\n---\n", {{"tags", none}}},
      {"---\n---\n# H", {{"headings", {heading(1, "H", 2)}}}},
  };
  for (const auto& c : cases) expect_fields(c.text, c.expected);
}

// The direct reader takes the common simple shapes; where it answers, it
// must answer what the YAML library gives.
TEST(NoteParserTest, DirectFrontMatterReaderAgreesWithTheYamlLibrary) {
  const std::vector<std::string> keys = {"tags", "tag", "aliases", "alias", "title", "1", "true", "null", "x-y"};
  const std::vector<std::string> values = {
      "", "a", "a, b", "2024", "-7", "0x1F", "1.5", "1e3", ".inf", "true", "False", "~", "null", "yes", "'q'",
      "\"d\"", "' '", "'it''s'", "\"e\\\"x\"", "[a, b]", "[]", "[ ]", "[a, 'b', \"c\", 1, true, ~, null]", "[a,]",
      "[a, [b]]", "{a: 1}", "a: b", "a #c", "C#", "http://x.y/z", "a]", "x, y, z", "|", "&a x", "*a", "!t x", "-x",
      "- x", "@x", "日本 語", "a\u3000", "12:30", "[a:b]", "[a#b]", "' spaced '", "a'b", "a\"b", "%x", "`x", "a  "};
  const std::vector<std::string> items = {"a", "1", "~", "'q'", "[x]", "- y", "a: b", "日本", "true", "\"s\"", ""};
  std::mt19937 rng(11);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  int accepted = 0;
  for (int doc = 0; doc < 3000; ++doc) {
    std::string text;
    const char* eol = rng() % 8 ? "\n" : "\r\n";
    for (int line = 0, lines = 1 + static_cast<int>(rng() % 5); line < lines; ++line) {
      switch (rng() % 8) {
        // A key followed by up to three list items. About one item in ten gets a single space
        // instead of the list's own indent, which gives lists with uneven indentation; no items at
        // all leaves a key without a value.
        case 0: {
          text += pick(keys) + ":" + eol;
          const std::string indent = rng() % 2 ? "  " : "";
          for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i)
            text += (rng() % 10 ? indent : std::string(" ")) + "- " + pick(items) + eol;
          break;
        }
        case 1: text += rng() % 2 ? "# comment" : "  "; text += eol; break;
        default: text += pick(keys) + ": " + pick(values) + eol;
      }
    }
    // The YAML library's answer is the reference. The direct reader may decline a text, and then
    // just the combined reader is compared, since it has to give the same fields whichever path it
    // takes.
    const FrontMatterFields slow = read_front_matter_yaml(text);
    if (auto fast = read_simple_front_matter(text)) {
      ++accepted;
      EXPECT_EQ(fast->aliases, slow.aliases) << text;
      EXPECT_EQ(fast->tags, slow.tags) << text;
    }
    EXPECT_EQ(read_front_matter(text), slow) << text;
  }
  // A direct reader that declined everything would pass the loop, so more than 800 of the 3000
  // documents must have been taken by it.
  EXPECT_GT(accepted, 800);
}

TEST(NoteParserTest, PlainScalarsFollowTheCoreSchema) {
  using K = PlainScalar::Kind;
  struct Case {
    const char* text;
    K kind;
    const char* shown;
  };
  // Numbers are shown in a normal form: 0o17 is 1 * 8 + 7 = 15, -007 loses its zeros, and 1e3
  // shows as 1000.0, so it still reads as a float. 18446744073709551615 is the largest unsigned
  // 64-bit value and stays exact; the larger integer below it turns into a float, 1e+20.
  const Case cases[] = {
      {"", K::null, ""},          {"~", K::null, ""},          {"Null", K::null, ""},
      {"NULL", K::null, ""},      {"True", K::boolean, "true"}, {"FALSE", K::boolean, "false"},
      {"yes", K::string, ""},     {"off", K::string, ""},       {"12", K::number, "12"},
      {"+12", K::number, "12"},   {"-007", K::number, "-7"},    {"0o17", K::number, "15"},
      {"0x1F", K::number, "31"},  {"0b11", K::string, ""},      {"1.5", K::number, "1.5"},
      {"1.", K::number, "1.0"},   {".5", K::number, "0.5"},     {"1e3", K::number, "1000.0"},
      {"-.inf", K::number, "-.inf"}, {".NaN", K::number, ".nan"}, {"1_000", K::string, ""},
      {"18446744073709551615", K::number, "18446744073709551615"},
      {"99999999999999999999", K::number, "1e+20"},
      {"12:30", K::string, ""},   {"1.2.3", K::string, ""},     {"nan", K::string, ""},
  };
  for (const auto& c : cases) {
    auto typed = type_plain_scalar(c.text);
    EXPECT_EQ(typed.kind, c.kind) << c.text;
    if (c.kind == K::number || c.kind == K::boolean) {
      EXPECT_EQ(typed.text, c.shown) << c.text;
    }
  }
}

TEST(NoteParserTest, LinksHeadingsBlockIdsAndTags) {
  struct Case {
    const char* text;
    Json expected;
  };
  // A link splits at its first | and its target at the first #, so [[a|b|c]] has the alias "b|c"
  // and [[a#b#c]] the subpath "b#c". A link may run over a line end and is counted at the line
  // where it starts. Headings allow up to three leading spaces and need white space after one to
  // six #. A code fence hides tags but not headings or links, and ~~~ does not close a fence
  // opened with ```. Tags are case-sensitive, and all-digit ones such as #123 are dropped.
  const Case cases[] = {
      {"[[Plan]] and ![[img.png]]",
       {{"links", {link("[[Plan]]", "Plan", nullptr, nullptr, false, 0),
                   link("![[img.png]]", "img.png", nullptr, nullptr, true, 0)}}}},
      {"x\n[[ Plan # Goals | see goals ]]",
       {{"links", {link("[[ Plan # Goals | see goals ]]", "Plan", " Goals", "see goals", false, 1)}}}},
      {"[[#Goals]] [[Plan#^b1]] [[x|]] [[x#]] [[a|b|c]] [[a#b#c]]",
       {{"links", {link("[[#Goals]]", "", "Goals", nullptr, false, 0),
                   link("[[Plan#^b1]]", "Plan", "^b1", nullptr, false, 0),
                   link("[[x|]]", "x", nullptr, "", false, 0), link("[[x#]]", "x", nullptr, nullptr, false, 0),
                   link("[[a|b|c]]", "a", nullptr, "b|c", false, 0),
                   link("[[a#b#c]]", "a", "b#c", nullptr, false, 0)}}}},
      {"[[a\nb]] [[]] [[[x]]] [t](u.md)",
       {{"links", {link("[[a\nb]]", "a\nb", nullptr, nullptr, false, 0), link("[[x]]", "x", nullptr, nullptr, false, 1)}}}},
      {"---\nk: v\n---\n# Title\n   ### Spaced  \n    # four\n#tag\n####### seven\n#\tTab\n##  \n",
       {{"headings", {heading(1, "Title", 3), heading(3, "Spaced", 4), heading(1, "Tab", 8)}}}},
      {"# Title \r\n## Two\r\n", {{"headings", {heading(1, "Title", 0), heading(2, "Two", 1)}}}},
      {"text ^block-1\na ^x ^y\nid ^id_x\n^z \r\n`^q`",
       {{"block_ids", {block("block-1", 0), block("y", 1), block("z", 3)}}}},
      {"#tag #123 #a/b/ x#y &#y \\#y #a/b", {{"tags", {"tag", "a/b"}}}},
      {"`#code` [[#wiki]] [t](#md) ![i](#img) ##double #é #日本 #_x #-no", {{"tags", {"double", "é", "日本", "_x"}}}},
      {"```\n#fenced\n# Inside\n[[L]]\n~~~\n#still\n```\n#after\n~~~\n#tilde\n~~~",
       {{"tags", {"after"}}, {"headings", {heading(1, "Inside", 2)}},
        {"links", {link("[[L]]", "L", nullptr, nullptr, false, 3)}}}},
      {"  ```js\n#in\n```\n#out", {{"tags", {"out"}}}},
      {"---\ntags: [b]\n---\n#a #b #a #A", {{"tags", {"b", "a", "A"}}}},
      {"\xEF\xBB\xBF---\naliases: x\n---\n", {{"aliases", {"x"}}}},
  };
  for (const auto& c : cases) expect_fields(c.text, c.expected);
}

TEST(NoteParserTest, TitleIsTheFileStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/Plan.md", "Plan"}, {"Plan.tar.md", "Plan.tar"}, {"x/.md", ".md"}, {"noext", "noext"}, {"", ""}};
  for (const auto& [path, title] : cases) EXPECT_EQ(note_title(path), title) << path;
}

TEST(NoteParserTest, HeadingMatchersAgree) {
  std::vector<std::string> bodies = {
      "# a   b  \n", "#\t\tx\t \n", "   ###### six\n", "# a \r\n", "#  \n", "#\u3000x\n", "# x\u3000 \n",
      "text\n## t\n\n# \xC2\xA0y\n", "# " + std::string(300, ' ') + "z" + std::string(300, ' ') + "\n# q",
  };
  std::mt19937 rng(7);
  // An array of chars rather than a string literal, so that sizeof is exactly 8 and no terminating
  // zero is drawn. The space is listed twice to come up twice as often.
  const char alphabet[] = {' ', ' ', '\t', '#', 'a', '\n', '\r', 'b'};
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    const int len = static_cast<int>(rng() % 40);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % sizeof alphabet];
    bodies.push_back(s);
  }
  // Neither matcher is taken as the right one; the check is that both return the same headings for
  // each body.
  for (const auto& body : bodies)
    EXPECT_EQ(find_headings(body, HeadingMatcher::as_written), find_headings(body, HeadingMatcher::linear)) << body;
}

TEST(NoteParserTest, HostileInputStaysBoundedAndCorrect) {
  // A heading with 100 000 inner spaces: the text keeps them all.
  std::string inner = "# a" + std::string(100000, ' ') + "b  \n## next";
  auto note = parse(inner);
  ASSERT_EQ(note.headings.size(), 2u);
  EXPECT_EQ(note.headings[0].text.size(), 100002u);
  EXPECT_EQ(note.headings[1].line, 1u);

  // Invalid UTF-8 and binary bytes: replaced, never an error.
  note = parse(std::string_view("[[a\xFF]] #t\xC3 \x00\x01[[b]]", 18));
  // The text has a zero byte in it, so its length of 18 was passed by hand; a plain C string would
  // end there and lose [[b]].
  ASSERT_EQ(note.links.size(), 2u);
  EXPECT_EQ(note.links[0].target, "a\xEF\xBF\xBD");
  EXPECT_EQ(note.tags, std::vector<std::string>{"t"});
  std::string binary;
  std::mt19937 rng(1);
  for (int i = 0; i < 200000; ++i) binary += static_cast<char>(rng());
  parse(binary);

  // Front matter of 10 000 lines.
  std::string big = "---\ntags: [x]\n";
  for (int i = 0; i < 10000; ++i) big += "key" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
  note = parse(big + "---\n# H");
  EXPECT_EQ(note.tags, std::vector<std::string>{"x"});
  EXPECT_EQ(note.headings[0].line, 10003u);

  // An alias bomb: nine levels of nine-fold aliases would expand to 387 420 489 strings.
  std::string bomb = "---\na0: &a0 [lol]\n";
  for (int level = 1; level <= 9; ++level) {
    bomb += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int k = 0; k < 9; ++k) bomb += std::string(k ? "," : "") + "*a" + std::to_string(level - 1);
    bomb += "]\n";
  }
  // The items of a9 and of a1 are themselves lists, not strings, so both fields end up empty and a
  // reader has no need to expand what is below them.
  note = parse(bomb + "tags: *a9\naliases: *a1\n---\n");
  EXPECT_TRUE(note.tags.empty());
  EXPECT_TRUE(note.aliases.empty());  // items that are sequences drop out

  // Deep nesting and long unclosed constructs.
  parse("---\na: " + std::string(100000, '[') + "\n---\n");
  note = parse("#t [[" + std::string(1 << 20, 'a') + " `" + std::string(1 << 20, '`') + "x");
  EXPECT_EQ(note.tags, std::vector<std::string>{"t"});
}

// Inputs found by fuzzing that once made the YAML reader loop for ever.
TEST(NoteParserTest, FuzzFoundFrontMatterEndsAndGivesNoFields) {
  const auto folder = std::filesystem::path(ONDRIX_TESTS_DIR) / "fuzz" / "regressions" / "note_parser";
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto note = parse(text);
    EXPECT_TRUE(note.aliases.empty()) << entry.path();
    ++seen;
  }
  // An empty folder would skip the loop and pass, so at least three inputs must have been read.
  EXPECT_GE(seen, 3u);
}

// Shapes the direct reader leaves to the YAML library.
TEST(NoteParserTest, YamlLibraryShapes) {
  struct Case {
    const char* yaml;
    std::vector<std::string> aliases, tags;
  };
  // These are bare YAML without the opening --- line, given straight to the library reader. An
  // alias brings the value of its anchor, even one on a nested key; !!str 5 stays as "5", while
  // the item tagged !other is dropped. A missing anchor, an unclosed list, a top-level list or a
  // second document gives no fields.
  const Case cases[] = {
      {"aliases: &a [x, \"y\"]\ntags: *a\n", {"x", "y"}, {"x", "y"}},
      {"n: {k: &t deep}\ntags: [*t, !!str 5, !other z]\n", {}, {"deep", "5"}},
      {"? aliases\n: - 'q'\n  - [nested]\n  - {m: 1}\n  - plain\n", {"q", "plain"}, {}},
      {"aliases: >\n  folded\n  text\ntags: \"a\\tb\"\n", {"folded text"}, {"a\tb"}},
      {"aliases: *missing\n", {}, {}},
      {"tags: [a, b\n", {}, {}},
      {"- a\n- b\n", {}, {}},
      {"aliases: x\n...\n---\ntags: y\n", {}, {}},
  };
  for (const auto& c : cases) {
    const auto fields = read_front_matter_yaml(c.yaml);
    EXPECT_EQ(fields.aliases, c.aliases) << c.yaml;
    EXPECT_EQ(fields.tags, c.tags) << c.yaml;
  }
}

TEST(NoteParserTest, ConcurrentParsesAgree) {
  std::string text = "---\ntags: [a]\naliases: b\n---\n# H\n[[x]] #t ^id\n";
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " [[L" + std::to_string(i) + "]] #tag" + std::to_string(i % 7) + "\n";
  const NoteIndex expected = parse(text);
  std::vector<std::thread> threads;
  // One int per thread: each thread writes just its own slot, and the slots are read after the
  // joins, so no lock is needed.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) mismatches[t] += parse(text) != expected;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

std::string icu_lower(std::string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes, and ICU's lower-casing grows a string to
  // at most three times its length, so both buffers are large enough for the calls below.
  std::u16string src(s.size() + 1, u'\0'), low(s.size() * 3 + 8, u'\0');
  int32_t n16 = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(src.data()), static_cast<int32_t>(src.size()), &n16, s.data(),
                static_cast<int32_t>(s.size()), &err);
  int32_t nl = u_strToLower(reinterpret_cast<UChar*>(low.data()), static_cast<int32_t>(low.size()),
                            reinterpret_cast<UChar*>(src.data()), n16, "", &err);
  std::string out(static_cast<size_t>(nl) * 3 + 4, '\0');
  int32_t n8 = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n8, reinterpret_cast<UChar*>(low.data()), nl, &err);
  out.resize(static_cast<size_t>(n8));
  return out;
}

// Encodes one code point: 0x130 gives C4 B0, from 0xC0 | 4 and 0x80 | 0x30. Surrogates are not
// rejected here, so callers skip them.
std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(NoteTextTest, LowerCasingEqualsIcuFullMapping) {
  for (char32_t cp = 1; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // Case mapping can depend on the neighbours. With a letter on each side Σ becomes σ, so the
    // form at the end of a word is left to the strings after the loop.
    const std::string s = "A" + utf8(cp) + "x";
    ASSERT_EQ(lower_full(s), icu_lower(s)) << std::hex << static_cast<uint32_t>(cp);
  }
  for (const char* s : {"İstanbul", "ΟΔΟΣ", "ΟΔΟΣ.md", "Σ", "KELVIN \u212A", "ÀÉ日本"})
    EXPECT_EQ(lower_full(s), icu_lower(s)) << s;
  // A fixed answer beside the ICU comparison: Σ at the end of the word becomes ς, not σ.
  EXPECT_EQ(lower_full("ΟΔΟΣ"), "οδος");
}

// Only two non-ASCII characters lower-case into something holding ASCII,
// which is what lets note search compare ASCII queries on ASCII-lowered text.
TEST(NoteTextTest, OnlyTwoCharactersLowerIntoAscii) {
  std::vector<uint32_t> into_ascii;
  for (char32_t cp = 0x80; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string low = icu_lower(utf8(cp));
    // In UTF-8 a byte below 0x80 is a whole ASCII character, so one such byte is proof. The cast
    // matters where char is signed: there 0xC4 would be negative and pass the test.
    if (std::any_of(low.begin(), low.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      into_ascii.push_back(cp);
  }
  // U+0130 lowers to "i" plus a combining dot, and U+212A, the Kelvin sign, to "k".
  EXPECT_EQ(into_ascii, (std::vector<uint32_t>{0x130, 0x212A}));
  // U+2129 is a near miss: its bytes E2 84 A9 differ from those of U+212A in the last one alone,
  // so a scan of lead bytes would report it wrongly.
  const std::pair<const char*, bool> scans[] = {{"abc", false}, {"x\u0130y", true}, {"\u212A", true}, {"\u00C4\u00E2\u2129", false}};
  for (const auto& [text, expected] : scans) EXPECT_EQ(scan_utf8(text).lowers_into_ascii, expected) << text;
  EXPECT_FALSE(scan_utf8("a\xC4").valid);
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string low;
  // Doubling puts each byte value at two offsets, 255 apart, and the values from 0x80 up must pass
  // through unchanged.
  ascii_lower_into(all + all, low);
  for (size_t i = 0; i < low.size(); ++i) {
    const char c = (all + all)[i];
    EXPECT_EQ(low[i], (c >= 'A' && c <= 'Z') ? c + 32 : c) << i;
  }
}

TEST(NoteTextTest, TrimAndCut) {
  EXPECT_EQ(trim_unicode("\u3000\t a b \u00A0\r\n"), "a b");
  EXPECT_EQ(trim_unicode(" \u180E "), "\u180E");  // not white space for Unicode
  // The limit counts code points, not bytes: the two kept here are six bytes long.
  EXPECT_EQ(first_scalars("日本語x", 2), "日本");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
}

}  // namespace
}  // namespace ondrix::vault
