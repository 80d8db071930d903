// Finding documents and placing them in categories, on real folders.
#include "docs_hub/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "code_index/code_files.h"
#include "docs_fixture.h"
#include "docs_hub/background_classifier.h"
#include "docs_hub/category.h"
#include "docs_hub/doc_text.h"
#include "platform/regular_file.h"

namespace ondrix::docs_hub {
namespace {

using testing::TempDir;
using testing::write_text;

// The file must exist, because the result is dereferenced without a check.
uint64_t mtime_of(const std::filesystem::path& p) { return code_index::read_meta(p.string())->mtime; }

// For an ASCII keyword, letters, digits, "-" and "_" next to it spoil the match, while "/", "."
// and Chinese characters end a word. So "api" is found in "接口api接口" but not in "api_v2.md". A
// keyword with any non-ASCII character, such as "er图", matches even with letters right after it.
TEST(KeywordOccurs, AsciiKeywordsNeedBoundariesOthersAreSubstrings) {
  struct Case {
    std::string text, keyword;
    bool occurs;
  };
  const Case cases[] = {
      {"docs/api/v1.md", "api", true},   {"api.md", "api", true},        {"api", "api", true},
      {"rapid.md", "api", false},        {"rest-api.md", "api", false},  {"api_v2.md", "api", false},
      {"api2.md", "api", false},         {"接口api接口", "api", true},    {"how-to.md", "how-to", true},
      {"a-how-to.md", "how-to", false},  {"用户er图v2", "er图", true},    {"设计文档", "设计", true},
      {"", "api", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keyword_occurs(c.text, c.keyword), c.occurs) << c.text << " / " << c.keyword;
}

TEST(DocText, HeadingAndSummary) {
  // One or two "#" followed by a space make a heading, and indentation is allowed. Three "#", a
  // missing space or an empty title do not count.
  EXPECT_EQ(first_heading("intro\n  ## Setup  \n# Later"), "Setup");
  EXPECT_EQ(first_heading("### deep\n#nospace\n#\n# \n"), "");
  // Only the first marker is removed; a later "##" belongs to the title.
  EXPECT_EQ(first_heading("#  ## Both  "), "## Both");
  std::string late(100, '\n');
  EXPECT_EQ(first_heading(late + "# Too late"), "");
  EXPECT_EQ(first_heading(std::string(99, '\n') + "# Line 100"), "Line 100");
  // Markdown marks are dropped and each run of whitespace becomes one space. The leading space is
  // the one that followed "#".
  EXPECT_EQ(text_summary("# Title\n\n  some *bold*\t`code`  words ", 300), " Title some bold code words");
  // The limit counts characters, not bytes: two characters, a space and one more make 4, though
  // they take 10 bytes in UTF-8.
  EXPECT_EQ(text_summary("一二 三四五", 4), "一二 三");
  EXPECT_EQ(text_summary("", 10), "");
}

TEST(DocText, HeadIsTheFirst8KBWithBadBytesReplaced) {
  TempDir root;
  const std::string fffd = "\xEF\xBF\xBD";
  // 8191 letters leave room for one byte of the three in "文", and that lone byte becomes one
  // replacement character.
  write_text(root / "cut.md", std::string(8191, 'a') + "文字");
  // Each bad byte gets its own replacement, so the unfinished two-byte sequence at the end gives
  // two.
  write_text(root / "bad.md", "ok \xff\xfe 文 \xe6\x96");
  EXPECT_EQ(read_head(root / "cut.md"), std::string(8191, 'a') + fffd);
  EXPECT_EQ(read_head(root / "bad.md"), "ok " + fffd + fffd + " 文 " + fffd + fffd);
  EXPECT_EQ(read_head(root / "missing.md"), std::nullopt);
  std::filesystem::create_directories(root / "dir.md");
  EXPECT_EQ(read_head(root / "dir.md"), std::nullopt);
}

// The scan reads and decodes only as much of a head as the heading and
// summary need; it must answer exactly as the whole head does, wherever the
// heading, the summary's end or a bad byte falls.
TEST(ClassifyOpenDocument, AnswersAsTheWholeHeadDoes) {
  TempDir root;
  const std::string plain = "plain words ";
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string name, text;
  };
  // With the four bytes of "# T\n" this fills offsets 0 to 1019, so whatever follows lands around
  // byte 1024.
  const std::string spaces(1016, ' ');
  // In char-at-cut.md "设" takes bytes 1022 to 1024 and so straddles the 1024 mark. In
  // head-ends-in-char.md "接" starts at 8190, so the 8192-byte head holds two of its three bytes.
  // The 2000 spaces in summary-ends-late.md collapse to one, so its keywords count although they
  // lie far into the file. The literal is split before "a" because "\x96a" would be read as a
  // single escape.
  const Case cases[] = {
      {"short.md", "# API notes\n\nsmall"},
      {"empty.md", ""},
      {"late-heading.md", repeat("an intro line of some length\n", 60) + "# Roadmap milestone\n"},
      {"heading-after-99.md", repeat("\n", 99) + "# Roadmap milestone\n" + repeat(plain, 200)},
      {"heading-after-100.md", repeat("\n", 100) + "# Roadmap\n" + repeat(plain, 200)},
      {"long-heading.md", "# " + repeat("x", 1100) + " meeting minutes\n" + repeat(plain, 200)},
      {"summary-ends-late.md", "# Title\n" + repeat(" ", 2000) + "design architecture " + repeat(plain, 100)},
      {"no-ascii.md", repeat("设计", 400) + "\n# 会议\n"},
      {"bad-before-cut.md", "# T\n" + spaces + "\xe6\x96" + "a\xff \xe8 接口 api " + repeat(plain, 300)},
      {"char-at-cut.md", "# T\n" + spaces + "ab设计 架构 " + repeat(plain, 300)},
      {"head-ends-in-char.md", "# T\n" + repeat(" ", 8186) + "接口 api"},
      {"bad-bytes.md", "# \xff design \xfe\n" + repeat("教程 \xc0\x80 ", 400)},
  };
  for (const auto& c : cases) {
    write_text(root / c.name, c.text);
    // The reference answer: the full head, classified in one go.
    const auto whole = read_head(root / c.name);
    ASSERT_TRUE(whole) << c.name;
    struct stat st{};
    const auto fd = platform::open_regular_file((root / c.name).c_str(), st);
    ASSERT_TRUE(fd.valid()) << c.name;
    // The size comes from the same open that gave the descriptor, so both describe one file.
    EXPECT_EQ(classify_open_document(fd.get(), static_cast<uint64_t>(st.st_size), c.name),
              keyword_category(c.name, *whole))
        << c.name;
  }
  // Some of them do find a category, so the comparison means something.
  for (const auto& [name, category] : {std::pair{"late-heading.md", "计划任务"}, {"long-heading.md", "会议记录"},
                                        {"summary-ends-late.md", "设计文档"}, {"char-at-cut.md", "设计文档"}}) {
    struct stat st{};
    const auto fd = platform::open_regular_file((root / name).c_str(), st);
    EXPECT_EQ(classify_open_document(fd.get(), static_cast<uint64_t>(st.st_size), name), category) << name;
  }
}

class CategoryTest : public ::testing::Test {
 protected:
  TempDir root;
  DocsState state = new_vault_state();

  // Writes the file first and then passes its real mtime, as a stored AI answer is matched against
  // that. The default text holds no keyword, so the path alone decides.
  std::optional<std::string> category(const std::string& rel, const std::string& text = "plain words here") {
    write_text(root / rel, text);
    return category_for(root.path(), state, rel, mtime_of(root / rel));
  }
};

TEST_F(CategoryTest, RulesInOrder) {
  // Keys are tidied before matching: outer spaces, a leading "./" and trailing slashes go. The
  // blank key must match nothing; otherwise it would claim the files below that expect no
  // category.
  state.dir_mapping = {{"docs/", "设计文档"}, {" ./docs/design// ", "开发文档"}, {"  ", "空"}};
  struct Case {
    std::string rel, text;
    std::optional<std::string> category;
  };
  // A mapped folder beats the file name: docs/readme.md gets the mapped category, README.md at the
  // root its own. Under docs/design the deeper mapping wins. Knowledge folders need the exact
  // name, so "需求库x" fails, while tool folders match at any depth but need their dot. In
  // misc/design-x/api.md the hyphen spoils "design", leaving "api" alone to score.
  const Case cases[] = {
      {"README.md", "hello", "项目说明"},
      {"guides/api/users.md", "x", "接口文档"},
      {"misc/a1.md", "# Meeting minutes\n\nnothing else", "会议记录"},
      {"misc/a2.md", "# Meeting\n\nnothing else", std::nullopt},
      {"misc/rapid.md", "x", std::nullopt},
      {"misc/rest-api.md", "x", std::nullopt},
      {"misc/api_v2.md", "x", std::nullopt},
      {"需求库/login.md", "x", "需求库"},
      {"需求库x/login.md", "x", std::nullopt},
      {"docs/design/a.md", "x", "开发文档"},
      {"docs/b.md", "x", "设计文档"},
      {"docs/readme.md", "x", "设计文档"},
      {".claude/notes.md", "x", "AI 工具文档"},
      {"sub/.cursor/rules.md", "x", "AI 工具文档"},
      {"claude/notes.md", "x", std::nullopt},
      {"misc/design-x/api.md", "x", "接口文档"},
      // A tie goes to the earlier row: "design" and "api" score 2.0 each.
      {"misc/design/api.md", "x", "设计文档"},
  };
  for (const auto& c : cases) EXPECT_EQ(category(c.rel, c.text), c.category) << c.rel;
}

// Keywords found in one pass over the text: a non-ASCII keyword that begins
// with ASCII letters, keywords at either end, and several in one word.
TEST_F(CategoryTest, KeywordsAnywhereInHeadingAndSummary) {
  struct Case {
    std::string text;
    std::optional<std::string> category;
  };
  const Case cases[] = {
      {"# 用户er图\n\n数据模型", "设计文档"},
      {"# ER图\n\n时序", "设计文档"},
      {"# 会议纪要", "会议记录"},
      {"x\n# Sprint\n\nbacklog", "计划任务"},
      {"# 翻译\n\ni18n", "翻译内容"},
      {"# 学习笔记", "笔记备忘"},
      {"# e r图 数据", std::nullopt},
  };
  // The number gives each text its own file, under a name that adds no keyword.
  int n = 0;
  for (const auto& c : cases) EXPECT_EQ(category("misc/k" + std::to_string(n++) + ".md", c.text), c.category) << c.text;
}

TEST_F(CategoryTest, StoredAiAnswerOnlyWhileTheFileIsUnchanged) {
  write_text(root / "misc/c.md", "x");
  const uint64_t m = mtime_of(root / "misc/c.md");
  state.ai_category["misc/c.md"] = {"设计文档", m};
  EXPECT_EQ(category_for(root.path(), state, "misc/c.md", m), "设计文档");
  // A different mtime stands in for an edited file. The text "x" has no category of its own, so
  // the stale answer would show if it were used.
  EXPECT_EQ(category_for(root.path(), state, "misc/c.md", m + 1), std::nullopt);
}

TEST_F(CategoryTest, EffectiveCategoriesDropRepeatsAndAppendKnowledgeFolders) {
  state.categories = {"A", "B", "A", "需求库"};
  state.knowledge_dirs = {{"req", "需求库"}, {"exa", ""}, {"err", "错误库"}};
  // The first occurrence keeps its place, a knowledge folder with an empty name is skipped, and
  // one already listed is not added again.
  EXPECT_EQ(effective_categories(state), (std::vector<std::string>{"A", "B", "需求库", "错误库"}));
}

TEST(ScanDocs, ListsDocumentsOnlyOutsideExcludedFoldersSorted) {
  TempDir root;
  // Extensions match in any letter case, but .mdx is not a document. Excluded folder names count
  // at any depth, as sub/tmp shows.
  for (const char* rel : {"b.md", "A.md", "NOTES.MARKDOWN", "notes.mdx", "node_modules/x.md", ".git/x.md",
                          "logs/x.md", "coverage/x.md", "sub/tmp/x.md", "sub/Deep.md", "hidden.md"})
    write_text(root / rel, "# t\n");
  // Neither a folder with a document's name nor a symbolic link to a document is listed.
  std::filesystem::create_directories(root / "folder.md");
  std::filesystem::create_symlink(root / "b.md", root / "link.md");
  DocsState state = new_vault_state();
  state.ignored["hidden.md"] = "2024-05-01 09:30";
  std::vector<std::string> paths;
  for (const auto& e : scan_docs(root.path(), state)) paths.push_back(e.path);
  // The order ignores letter case; by plain bytes NOTES.MARKDOWN would come before b.md.
  EXPECT_EQ(paths, (std::vector<std::string>{"A.md", "b.md", "NOTES.MARKDOWN", "sub/Deep.md"}));

  const Json result = scan_result(scan_docs(root.path(), state), state);
  EXPECT_EQ(result["state"]["ignored_count"], 1);
  const Json& first = result["entries"][0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  // This order is not alphabetical, so it checks the order in which the fields are written.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "mtime", "size", "from_ai_dir", "date_key", "category"}));
  // The four bytes of "# t\n".
  EXPECT_EQ(first["size"], 4);
  EXPECT_EQ(first["date_key"].get<std::string>().size(), 10u);
  // The client gets pairs in display order, while the state file holds the same folders as an
  // object with sorted keys.
  EXPECT_EQ(result["state"]["knowledge_dirs"],
            Json::parse(R"([["req","需求库"],["exa","示例库"],["res","成果库"],["err","错误库"]])"));
}

TEST(ScanDocs, StopsAtTheCap) {
  TempDir root;
  // Ten files more than the cap, spread over seven folders so that the limit has to hold across
  // folders.
  for (int i = 0; i < 5010; ++i) write_text(root / ("d" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".md"), "");
  const auto entries = scan_docs(root.path(), new_vault_state());
  ASSERT_EQ(entries.size(), 5000u);
  // Strictly increasing paths also rule out duplicates. The names are all lower case, so plain
  // comparison agrees with the scan's own order.
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].path, entries[i].path);
}

}  // namespace
}  // namespace ondrix::docs_hub
