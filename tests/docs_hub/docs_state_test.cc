// The docs hub state: loading with its fallbacks, saving, and the four
// commands that edit it.
#include "docs_hub/docs_state.h"

#include <gtest/gtest.h>

#include <regex>

#include "docs_fixture.h"

namespace ondrix::docs_hub {
namespace {

using testing::TempDir;
using testing::read_text;
using testing::write_text;

TEST(DocsStateLoad, FallbacksDependOnWhatTheFileHolds) {
  // A readable file that lacks these fields yields empty values, not the defaults a new vault
  // gets. The two starting points therefore differ, and mixing them up would refill lists the user
  // had emptied.
  DocsState only_version = new_vault_state();
  only_version.knowledge_dirs.clear();
  only_version.ai_tool_dirs = "";
  only_version.default_group = "";
  only_version.agents_target = "";
  // An unusable file gives the new-vault defaults plus this flag, so nothing from the bad file
  // leaks into the state.
  DocsState damaged = new_vault_state();
  damaged.damaged_file_on_disk = true;
  DocsState custom = only_version;
  custom.version = 7;
  custom.rule_avoid_err = false;
  custom.ai_category["a.md"] = {"设计文档", 5};

  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    DocsState expected;
  };
  // One bad part condemns the whole file: a list where "ignored" needs an object, or an AI record
  // with no mtime, discards the valid version beside it too. 4294967296 is 2^32, one more than an
  // unsigned 32-bit number can hold.
  const Case cases[] = {
      {"no file", std::nullopt, new_vault_state()},
      {"version only", R"({"version": 1})", only_version},
      {"no version", R"({"dir_mapping": {}})", damaged},
      {"wrong type", R"({"version": 1, "ignored": []})", damaged},
      {"record without mtime", R"({"version": 1, "ai_category": {"a.md": {"cat": "x"}}})", damaged},
      {"negative version", R"({"version": -1})", damaged},
      {"version over 32 bits", R"({"version": 4294967296})", damaged},
      {"not JSON", "{version", damaged},
      {"unknown fields ignored", R"({"version": 7, "rule_avoid_err": false, "x": [1],
          "ai_category": {"a.md": {"cat": "设计文档", "mtime": 5}}})", custom},
  };
  for (const auto& c : cases) {
    TempDir root;
    if (c.file) write_text(docs_state_path(root.path()), *c.file);
    EXPECT_EQ(load_docs_state(root.path()), c.expected) << c.name;
    // Loading must stay free of side effects, so a vault that was merely looked at gets no .ondrix
    // folder.
    if (!c.file) {
      EXPECT_FALSE(std::filesystem::exists(root / ".ondrix")) << "loading wrote something";
    }
  }
}

TEST(DocsStateLoad, HugeFileCountsAsDamagedAndIsKeptAsideAtTheFirstSave) {
  TempDir root;
  // The text is well-formed JSON with a valid version, so only its size can make it count as
  // damaged: 50 << 20 is 52,428,800 filler bytes.
  const std::string huge = "{\"version\":1,\"rule_extra\":\"" + std::string(50u << 20, 'x') + "\"}";
  write_text(docs_state_path(root.path()), huge);
  DocsState s = load_docs_state(root.path());
  EXPECT_TRUE(s.damaged_file_on_disk);
  EXPECT_EQ(s.rule_extra, "");
  s.ignored["a.md"] = "2024-05-01 09:30";
  save_docs_state(root.path(), s);
  // The old bytes must survive unchanged under the other name, because the save puts a new file
  // where they were.
  EXPECT_EQ(read_text(root / ".ondrix/tarnwick.damaged.json"), huge);
  EXPECT_EQ(load_docs_state(root.path()), s);
}

TEST(DocsStateSave, PrettyWithFieldsInOrderAndSortedKeys) {
  TempDir root;
  DocsState s = new_vault_state();
  // Keys sort by their bytes: "Z" (0x5A) comes before "a" (0x61), and "é", whose first UTF-8 byte
  // is 0xC3, comes last.
  s.dir_mapping = {{"b", "B"}, {"a", "A"}, {"é", "E"}, {"Z", "z"}};
  save_docs_state(root.path(), s);
  EXPECT_FALSE(std::filesystem::exists(root / ".ondrix/tarnwick.tmp"));
  const std::string text = read_text(docs_state_path(root.path()));
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"dir_mapping\": {\n")) << text;
  EXPECT_NE(text.find("\"dir_mapping\": {\n    \"Z\": \"z\",\n    \"a\": \"A\",\n    \"b\": \"B\",\n    \"é\": \"E\"\n  },"),
            std::string::npos)
      << text;
  // Each key must be found further on than the one before. Starting from 0 works because "version"
  // sits at offset 4, after the brace, the newline and two spaces.
  size_t last = 0;
  for (const char* key : {"\"version\"", "\"dir_mapping\"", "\"ai_category\"", "\"ignored\"", "\"knowledge_dirs\"",
                          "\"ai_tool_dirs\"", "\"show_ai_tool_docs\"", "\"default_group\"", "\"agents_target\"",
                          "\"rule_read_req\"", "\"rule_prefer_exa\"", "\"rule_avoid_err\"", "\"rule_archive_res\"",
                          "\"rule_extra\"", "\"categories\""}) {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  EXPECT_EQ(load_docs_state(root.path()), s);
  EXPECT_EQ(default_ai_tool_dirs().size(), 282u);
}

class DocsStateCommands : public testing::DocsVaultTest {};

TEST_F(DocsStateCommands, NeedAnOpenWorkspace) {
  // There is no open() here. Empty lists and a null path are refused as well, so having nothing to
  // do must not let a command succeed before the workspace check.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"docs_scan", Json::object()},
           {"docs_ignore", {{"paths", Json::array()}}},
           {"docs_unignore", {{"path", nullptr}}},
           {"docs_set_mapping", {{"mapping", Json::object()}}},
           {"docs_update_settings", {{"settings", Json::object()}}},
           {"docs_move", {{"paths", Json::array()}, {"category", "x"}}},
           {"docs_zip", {{"entries", Json::array()}}},
           {"docs_generate_agents", Json::object()}})
    EXPECT_EQ(fails(command, args), "尚未打开工作区") << command;
}

TEST_F(DocsStateCommands, EditsAreSavedWhole) {
  open();
  EXPECT_FALSE(exists(".ondrix/tarnwick.json"));
  EXPECT_EQ(ok("docs_ignore", {{"paths", Json::array({"a.md", "b/c.md"})}}), nullptr);
  Json file = Json::parse(read(".ondrix/tarnwick.json"));
  // One edit writes all fifteen fields, not just the changed one.
  EXPECT_EQ(file.size(), 15u);
  EXPECT_TRUE(std::regex_match(file["ignored"]["a.md"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")));

  // Knowledge folders arrive as key and name pairs and are merged by key: only "req" changes and
  // the other three keep their names. The unknown setting does not make the call fail.
  ok("docs_update_settings", {{"settings", {{"knowledge_dirs", Json::array({Json::array({"req", "specs"})})}, {"unknown", 1}}}});
  file = Json::parse(read(".ondrix/tarnwick.json"));
  EXPECT_EQ(file["knowledge_dirs"],
            Json::parse(R"({"err":"错误库","exa":"示例库","req":"specs","res":"成果库"})"));
  // An empty list is a real value here and replaces the categories, unlike a setting that is left
  // out.
  ok("docs_update_settings", {{"settings", {{"categories", Json::array()}, {"default_group", "date"}}}});
  file = Json::parse(read(".ondrix/tarnwick.json"));
  EXPECT_EQ(file["categories"], Json::array());
  EXPECT_EQ(file["default_group"], "date");
  EXPECT_NE(fails("docs_update_settings", {{"settings", {{"show_ai_tool_docs", "yes"}}}}).find("show_ai_tool_docs"),
            std::string::npos);

  ok("docs_set_mapping", {{"mapping", {{"docs", "设计文档"}}}});
  // A mapping replaces the previous one whole, so an empty object clears it.
  ok("docs_set_mapping", {{"mapping", Json::object()}});
  EXPECT_EQ(Json::parse(read(".ondrix/tarnwick.json"))["dir_mapping"], Json::object());

  // Showing a path that was never hidden succeeds quietly.
  EXPECT_EQ(ok("docs_unignore", {{"path", "not-hidden.md"}}), nullptr);
  ok("docs_unignore", {{"path", "a.md"}});
  // Neither ignored file exists in this vault, so the count comes from the stored records: two
  // were added, one was removed, one is left.
  EXPECT_EQ(ok("docs_scan")["state"]["ignored_count"], 1);
  // Leaving out the path clears the whole ignore list.
  ok("docs_unignore", Json::object());
  EXPECT_EQ(ok("docs_scan")["state"]["ignored_count"], 0);
}

}  // namespace
}  // namespace ondrix::docs_hub
