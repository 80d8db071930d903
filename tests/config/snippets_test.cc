/*
 * Drives the CSS snippet commands through a Dispatcher against an isolated config folder, then
 * checks the files in its `snippets` folder directly. It covers creating, reading, listing and
 * deleting, and which names each command refuses.
 */
#include "config/snippets.h"

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::config {
namespace {

using testing::read_text;
using testing::write_text;

class SnippetsTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  AppContext app;
  // Members are built in declaration order: the config isolation comes first, then the context,
  // then the dispatcher that is built on it.
  Dispatcher d{app};
  std::filesystem::path dir() const { return config.config_dir() / "snippets"; }
};

TEST_F(SnippetsTest, CreateAppendsTheExtensionAndWritesTheHeader) {
  ASSERT_TRUE(d.call("create_snippet_file", {{"name", "dark reading"}}).ok);
  EXPECT_EQ(read_text(dir() / "dark reading.css"), "/* Ondrix 自定义样式片段 */\n");
  // The extension check ignores case, so this name is kept as it is and does not become
  // `Theme.CSS.css`.
  ASSERT_TRUE(d.call("create_snippet_file", {{"name", "Theme.CSS"}}).ok);
  EXPECT_TRUE(std::filesystem::exists(dir() / "Theme.CSS"));
  EXPECT_EQ(d.call("read_snippet_file", {{"name", "dark reading.css"}}).value,
            "/* Ondrix 自定义样式片段 */\n");
}

TEST_F(SnippetsTest, CreateNeverOverwrites) {
  write_text(dir() / "a.css", "body{}");
  // "a" becomes `a.css` before the check for an existing file, so it clashes with the one above.
  EXPECT_EQ(d.call("create_snippet_file", {{"name", "a"}}).error(), "同名片段已存在");
  EXPECT_EQ(read_text(dir() / "a.css"), "body{}");
}

TEST_F(SnippetsTest, BadNamesAreRejected) {
  // Both kinds of slash, other extensions and blank names are refused with one message.
  const std::pair<const char*, const char*> cases[] = {
      {"read_snippet_file", "../settings.json"}, {"read_snippet_file", "notes.txt"},
      {"read_snippet_file", "a/b.css"},          {"delete_snippet_file", "..\\x.css"},
      {"create_snippet_file", "a/b"},            {"create_snippet_file", "  "},
      {"create_snippet_file", ""},
  };
  for (auto [command, name] : cases)
    EXPECT_EQ(d.call(command, {{"name", name}}).error(), "非法片段文件名") << command << " " << name;
}

TEST_F(SnippetsTest, ListIsByteOrderedCssOnly) {
  for (auto n : {"b.css", "B.css", "a.css", "readme.txt", "Up.CSS"}) write_text(dir() / n, "");
  // Capitals sort before small letters in byte order, so `Up.CSS` comes before `a.css`.
  EXPECT_EQ(d.call("snippet_files").value, Json({"B.css", "Up.CSS", "a.css", "b.css"}));
}

TEST_F(SnippetsTest, ReadAndDeleteReportMissingFiles) {
  // Only the start of the message is compared; the detail after it is left open.
  EXPECT_EQ(d.call("read_snippet_file", {{"name", "gone.css"}}).error().rfind("读取失败：", 0), 0u);
  EXPECT_EQ(d.call("delete_snippet_file", {{"name", "gone.css"}}).error().rfind("删除失败：", 0), 0u);
  write_text(dir() / "x.css", "");
  EXPECT_TRUE(d.call("delete_snippet_file", {{"name", "x.css"}}).ok);
  EXPECT_FALSE(std::filesystem::exists(dir() / "x.css"));
}

TEST_F(SnippetsTest, ConfigDirsAreReportedAndCreated) {
  auto r = d.call("get_config_dirs").value;
  EXPECT_EQ(r["config_dir"], config.config_dir().string());
  EXPECT_EQ(r["snippets_dir"], dir().string());
  // The test does not create this folder itself.
  EXPECT_TRUE(std::filesystem::is_directory(dir()));
}

}  // namespace
}  // namespace ondrix::config
