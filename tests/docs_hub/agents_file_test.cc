// The AI rules file: its sections, the collected errors, and the marked
// block replaced inside the user's own text.
#include "docs_hub/agents_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "docs_fixture.h"
#include "folder_swapper.h"
#include "docs_hub/doc_text.h"

namespace ondrix::docs_hub {
namespace {

// Checks the generated rules text and the way it is put into a file that may already hold the
// user's own words. rules_body, collect_error_lines and merge_rules_block are called directly for
// exact results, while docs_generate_agents runs the whole path from the open vault to the written
// file. The generated text lives between the begin and end markers, and a later run may replace
// only that part. The final test calls generate_rules_file while its target folder is being
// swapped for a link.
const std::string kBegin(kRulesBegin), kEnd(kRulesEnd);

// The body for default settings and an empty errors folder, including the line that stands in for
// missing records. It ends without a line feed; the expected file adds one before the end marker.
const char* const kDefaultBody =
    "# AI 协作规则（由 Ondrix 文档中心维护，标记块之外的内容可自由编辑）\n\n"
    "## 需求\n- 开始工作前，先阅读 `需求库/` 目录下的最新需求文档。\n\n"
    "## 优先参考\n- 生成代码时，优先在 `示例库/` 目录中查找参考实现，遵循其中的风格与约定。\n\n"
    "## 避免（来自 `错误库/` 错误库）\n- 请勿重复以下记录过的错误：\n"
    "  - （暂无记录；向错误库目录添加文档即可自动汇总）\n\n"
    "## 归档\n- 任务完成后，将产出说明（做了什么、关键决策、核心代码片段）写入 `成果库/` 目录。";

class AgentsFileTest : public testing::DocsVaultTest {};

TEST_F(AgentsFileTest, DefaultsGiveEverySectionAndCreateTheFolders) {
  open();
  EXPECT_EQ(ok("docs_generate_agents"), "AGENTS.md");
  EXPECT_EQ(read("AGENTS.md"), kBegin + "\n" + kDefaultBody + "\n" + kEnd + "\n");
  // The rules send the reader to these four folders, so they have to exist once the command has
  // run.
  for (const char* dir : {"需求库", "示例库", "成果库", "错误库"}) EXPECT_TRUE(std::filesystem::is_directory(vault / dir));
}

TEST_F(AgentsFileTest, SectionsFollowTheSwitchesAndFolders) {
  DocsState s = new_vault_state();
  s.rule_prefer_exa = false;
  // An empty folder name switches off the archive section, just as the flag above switches off the
  // reference section. Extra rules made only of blanks add no heading either.
  s.knowledge_dirs["res"] = "";
  s.rule_extra = "  \n ";
  std::string body = rules_body(s, {});
  EXPECT_EQ(body.find("## 优先参考"), std::string::npos);
  EXPECT_EQ(body.find("## 归档"), std::string::npos);
  EXPECT_EQ(body.find("## 附加规则"), std::string::npos);
  s.rule_extra = "  用中文回答。\n";
  body = rules_body(s, {"- A：a", "- B"});
  // Error lines go in exactly as given, one per line. The extra rules are trimmed and come last,
  // after a blank line.
  EXPECT_TRUE(body.ends_with("- A：a\n- B\n\n## 附加规则\n用中文回答。")) << body;
}

TEST_F(AgentsFileTest, ErrorLinesFromTheErrorsFolder) {
  std::string long_text;
  // Ten words of 6 characters and fifty of 7, blanks included, make 410 characters, far more than
  // the 80 passed to the summary below.
  for (int i = 0; i < 60; ++i) long_text += "word" + std::to_string(i) + " ";
  write("错误库/login-error.md", "# Token expires too early\n" + long_text);
  write("错误库/sub/no-heading.markdown", "just text");
  write("错误库/skip.txt", "x");
  std::vector<std::string> lines = collect_error_lines(vault / "错误库");
  // Sorted here so that the test does not depend on the order in which folders are walked.
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 2u);
  // The title comes from the heading, or from the file name without its extension if there is
  // none. The summary is made from the whole text, heading included. Subfolders and .markdown
  // files count, .txt files do not.
  EXPECT_EQ(lines[0], "- Token expires too early：" + text_summary("# Token expires too early\n" + long_text, 80));
  EXPECT_EQ(lines[1], "- no-heading：just text");

  for (int i = 0; i < 40; ++i) write("错误库/many/e" + std::to_string(i) + ".md", "# E" + std::to_string(i));
  // 42 documents now qualify, and the list stops at 30.
  EXPECT_EQ(collect_error_lines(vault / "错误库").size(), 30u);
}

TEST_F(AgentsFileTest, BlockReplacementKeepsTheUsersText) {
  const std::string block = kBegin + "\nnew\n" + kEnd + "\n";
  struct Case {
    const char* name;
    std::string existing, expected;
  };
  // Without a complete block the new one is appended after a blank line, whether or not the text
  // ended in a line feed. With one, the replaced part runs from the begin marker through the end
  // marker and one line feed after it, if there is one. An end marker counts only after a begin
  // marker, so a stray one earlier stays as user text.
  const Case cases[] = {
      {"empty", " \n", block},
      {"text without markers", "intro", "intro\n\n" + block},
      {"text ending in a line feed", "intro\n", "intro\n\n" + block},
      {"block between user text", "before\r\n" + kBegin + "\nold\n" + kEnd + "\nafter\n",
       "before\r\n" + block + "after\n"},
      {"end marker without line feed", "x " + kBegin + "old" + kEnd + "tail", "x " + block + "tail"},
      {"markers out of order", kEnd + "\n" + kBegin + "\n", kEnd + "\n" + kBegin + "\n\n" + block},
      {"an end marker before the block", kEnd + "\n" + kBegin + "\nold\n" + kEnd + "\nz", kEnd + "\n" + block + "z"},
      {"only a begin marker", "mine\n" + kBegin + "\nmine too\n", "mine\n" + kBegin + "\nmine too\n\n" + block},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_rules_block(c.existing, block), c.expected) << c.name;
    // Merging again must change nothing. After the "only a begin marker" case the text holds two
    // begin markers and one end marker; pairing the first begin with that end would delete "mine
    // too", so the nearer begin marker has to be used.
    EXPECT_EQ(merge_rules_block(c.expected, block), c.expected) << c.name << " (second run)";
  }
}

TEST_F(AgentsFileTest, SecondRunChangesNothingAndUserTextStays) {
  write("错误库/a.md", "# A\ntext");
  write("AGENTS.md", "# My rules\n\nkeep me\n" + kBegin + "\nstale\n" + kEnd + "\n\nafter ✓\n");
  open();
  ok("docs_generate_agents");
  const std::string first = read("AGENTS.md");
  EXPECT_TRUE(first.starts_with("# My rules\n\nkeep me\n" + kBegin + "\n# AI 协作规则")) << first;
  EXPECT_TRUE(first.ends_with(kEnd + "\n\nafter ✓\n")) << first;
  // The space after the colon belongs to the summary: "# A\ntext" loses its # but keeps the blank
  // behind it.
  EXPECT_NE(first.find("- A： A text\n"), std::string::npos) << first;
  ok("docs_generate_agents");
  EXPECT_EQ(read("AGENTS.md"), first);
}

TEST_F(AgentsFileTest, TargetsAndRefusals) {
  open();
  // Blanks around the target are trimmed and the backslash becomes a slash, in the returned path
  // as well. A blank target further down falls back to AGENTS.md.
  ok("docs_update_settings", {{"settings", {{"agents_target", " .github\\copilot-instructions.md "}}}});
  EXPECT_EQ(ok("docs_generate_agents"), ".github/copilot-instructions.md");
  EXPECT_TRUE(read(".github/copilot-instructions.md").starts_with(kBegin));
  ok("docs_update_settings", {{"settings", {{"agents_target", "  "}}}});
  EXPECT_EQ(ok("docs_generate_agents"), "AGENTS.md");

  for (const char* target : {"../AGENTS.md", "/tmp/AGENTS.md"}) {
    // Saving such a target succeeds; the refusal comes when the file is generated.
    ok("docs_update_settings", {{"settings", {{"agents_target", target}}}});
    EXPECT_EQ(fails("docs_generate_agents"), std::string("非法路径：") + target);
  }

  // A target that is not UTF-8 text is left exactly as it is.
  const std::string latin1 = "caf\xe9 notes\n";
  write("NOTES.md", latin1);
  ok("docs_update_settings", {{"settings", {{"agents_target", "NOTES.md"}}}});
  EXPECT_TRUE(fails("docs_generate_agents").starts_with("读取失败："));
  EXPECT_EQ(read("NOTES.md"), latin1);

  // Root can read a file whatever its permission bits say, so this part would not fail as expected
  // there.
  if (::geteuid() != 0) {
    std::filesystem::permissions(vault / "NOTES.md", std::filesystem::perms::none);
    EXPECT_TRUE(fails("docs_generate_agents").starts_with("读取失败："));
    std::filesystem::permissions(vault / "NOTES.md", std::filesystem::perms::owner_all);
    EXPECT_EQ(read("NOTES.md"), latin1);
  }
}

// The target's folder swapped again and again for a link to a folder
// outside while the file is generated: the file outside is never read or
// replaced, and nothing is made there.
TEST_F(AgentsFileTest, SwappingTheTargetFolderNeverWritesOutside) {
  testing::TempDir outside;
  testing::write_text(outside / "AGENTS.md", "secret");
  write("d/AGENTS.md", "mine\n");
  std::filesystem::create_directory_symlink(outside.path(), vault / "e");
  DocsState state;
  state.agents_target = "d/AGENTS.md";
  testing::FolderSwapper swapper(vault / "d", vault / "e");
  int written = 0;
  for (int i = 0; i < 2000; ++i) {
    // A round that meets the link may be refused with a CommandError. Any other exception ends the
    // test as a failure.
    try {
      generate_rules_file(vault.path(), state);
      ++written;
    } catch (const CommandError&) {
    }
  }
  swapper.stop();
  // With no swap or no successful write the checks below would pass without proving anything, so
  // each must have happened at least once.
  EXPECT_GT(swapper.swaps(), 0);
  EXPECT_GT(written, 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(outside.path()))
    names.push_back(e.path().filename().string());
  // Comparing the full listing also catches a temporary file left behind in the outside folder.
  EXPECT_EQ(names, std::vector<std::string>{"AGENTS.md"});
  EXPECT_EQ(testing::read_text(outside / "AGENTS.md"), "secret");
}

}  // namespace
}  // namespace ondrix::docs_hub
