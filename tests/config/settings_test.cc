/*
 * Tests how settings are loaded, checked and saved as `settings.json` in an isolated config
 * folder. Loading falls back to the defaults when the file is absent or unusable, and saving
 * through the command fills in omitted fields and refuses wrong types before it writes. The later
 * tests look at the file itself: its permissions, whether an unneeded write is skipped, and
 * whether a reader can ever see it half written. Commands go through a Dispatcher, while the
 * file-level tests call the functions directly.
 */
#include "config/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::config {
namespace {

using testing::read_text;
using testing::write_text;

class SettingsTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  // Only builds the path; the file exists once a test or a save has written it.
  std::filesystem::path file() const { return config.config_dir() / "settings.json"; }
};

TEST_F(SettingsTest, NoFileGivesTheDefaultsInDeclarationOrder) {
  Json j = load_settings();
  // The whole list is compared in order, so adding, removing or moving a settings field means
  // changing it here as well.
  const std::vector<std::string> keys = {
      "theme", "attachments_dir", "templates_dir", "daily_dir", "daily_format", "daily_template",
      "daily_tag", "last_vault", "mcp_configs", "active_mcp", "sync_interval_minutes",
      "css_snippets", "ai_provider", "ai_base_url", "ai_api_key", "ai_model", "language",
      "font_scale", "log_template", "log_templates_dir", "log_template_name", "jdk_path",
      "maven_path", "node_path", "git_path", "confirm_link_updates", "agent_token_cap"};
  std::vector<std::string> got;
  for (auto& [k, v] : j.items()) got.push_back(k);
  EXPECT_EQ(got, keys);
  EXPECT_EQ(j["theme"], "dark");
  // Unset optional fields are present with a null value, not left out, so the key list above stays
  // complete.
  EXPECT_EQ(j["daily_template"], nullptr);
  EXPECT_EQ(j["last_vault"], nullptr);
  EXPECT_EQ(j["active_mcp"], nullptr);
  EXPECT_EQ(j["ai_model"], "gpt-4o-mini");
  EXPECT_EQ(j["agent_token_cap"], 0);
  EXPECT_TRUE(j["ai_base_url"].get<std::string>().ends_with("/v1"));
}

TEST_F(SettingsTest, FileContentsDecideWhatLoads) {
  struct Case {
    const char* text;
    const char* theme;
    uint64_t sync;
  };
  // A file is taken or refused as a whole: one value of the wrong type brings back the defaults.
  // Unknown keys do no harm, so the second case still loads its theme and the interval 5.
  const Case cases[] = {
      {R"({"theme":"light"})", "light", 0},
      {R"({"theme":"light","unknown":1,"sync_interval_minutes":5})", "light", 5},
      {R"({"theme":"light"} trailing)", "dark", 0},       // trailing text: invalid
      {R"({"theme":"light"}  )" "\n", "light", 0},         // trailing white space is fine
      {R"({"theme":1})", "dark", 0},                      // wrong type: invalid
      {R"({"sync_interval_minutes":-1})", "dark", 0},     // not unsigned
      {"not json", "dark", 0},
      {"[]", "dark", 0},
  };
  for (const auto& c : cases) {
    // Each case replaces the file of the one before, so "[]" from the last case is what remains
    // for the check after the loop.
    write_text(file(), c.text);
    auto s = load_settings();
    EXPECT_EQ(s.theme, c.theme) << c.text;
    EXPECT_EQ(s.sync_interval_minutes, c.sync) << c.text;
  }
  // A bad file is left untouched by loading.
  EXPECT_EQ(read_text(file()), "[]");
}

TEST_F(SettingsTest, SaveThroughTheCommandFillsDefaultsAndRoundTrips) {
  AppContext app;
  Dispatcher d(app);
  // The input is partial on purpose: most settings, the server's `enabled` flag and its `tool_map`
  // are missing, and the checks below expect them filled in.
  Json in = {{"theme", "light"},
             {"mcp_configs", {{{"name", "fs"}, {"command", "node"}, {"args", {"a"}},
                               {"env", {{"Z", "1"}, {"A", "2"}}}}}},
             {"css_snippets", {{{"name", "a.css"}, {"enabled", true}}}}};
  ASSERT_TRUE(d.call("save_settings", {{"settings", in}}).ok);
  // No temporary file may be left in the config folder after a successful save.
  EXPECT_FALSE(std::filesystem::exists(config.config_dir() / "settings.tmp"));
  Json saved = Json::parse(read_text(file()));
  EXPECT_EQ(saved["ai_model"], "gpt-4o-mini");
  EXPECT_EQ(saved["mcp_configs"][0]["enabled"], true);
  EXPECT_EQ(saved["mcp_configs"][0]["tool_map"]["upload"], nullptr);
  // "Z" was given before "A"; a map that sorts its keys would put "A" first.
  EXPECT_EQ(saved["mcp_configs"][0]["env"].begin().key(), "Z");  // order kept
  EXPECT_EQ(d.call("get_settings").value, saved);
  // Pretty-printed with two spaces.
  EXPECT_EQ(read_text(file()).substr(0, 20), "{\n  \"theme\": \"light\"");
}

TEST_F(SettingsTest, SaveRejectsWrongTypesWithoutWriting) {
  AppContext app;
  Dispatcher d(app);
  auto r = d.call("save_settings", {{"settings", {{"theme", 3}}}});
  ASSERT_FALSE(r.ok);
  // `rfind` with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text.
  EXPECT_EQ(r.error().rfind("invalid args `settings` for command `save_settings`: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsTest, WrongTypesAreNamedInPlainWords) {
  AppContext app;
  Dispatcher d(app);
  struct Case {
    Json settings;
    const char* error;  // after "invalid args `settings` for command `save_settings`: "
  };
  // The message gives the full path to the bad value, with array positions from 0. In the
  // `css_snippets[1].enabled` case the first item has no `enabled` and is accepted, so the error
  // names the second. A negative number and a fraction share one message.
  const Case cases[] = {
      {{{"theme", 3}}, "设置字段 theme 应为字符串"},
      {{{"daily_template", true}}, "设置字段 daily_template 应为字符串"},
      {{{"sync_interval_minutes", -1}}, "设置字段 sync_interval_minutes 应为非负整数"},
      {{{"sync_interval_minutes", 1.5}}, "设置字段 sync_interval_minutes 应为非负整数"},
      {{{"css_snippets", "x"}}, "设置字段 css_snippets 应为数组"},
      {{{"css_snippets", {1}}}, "设置字段 css_snippets[0] 应为对象"},
      {{{"css_snippets", {{{"name", "a.css"}}, {{"name", "b.css"}, {"enabled", "yes"}}}}},
       "设置字段 css_snippets[1].enabled 应为布尔值"},
      {{{"mcp_configs", {{{"name", "fs"}, {"args", {"-y", 2}}}}}}, "设置字段 mcp_configs[0].args[1] 应为字符串"},
      {{{"mcp_configs", {{{"env", {{"HOME", 1}}}}}}}, "设置字段 mcp_configs[0].env.HOME 应为字符串"},
      {{{"mcp_configs", {{{"tool_map", {{"list", false}}}}}}}, "设置字段 mcp_configs[0].tool_map.list 应为字符串"},
  };
  for (const auto& c : cases) {
    auto r = d.call("save_settings", {{"settings", c.settings}});
    ASSERT_FALSE(r.ok) << c.settings;
    EXPECT_EQ(r.error(), std::string("invalid args `settings` for command `save_settings`: ") + c.error);
    // The JSON library's own exception text must not reach the user.
    EXPECT_EQ(r.error().find("json.exception"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsTest, TheApiKeyStaysInAnOwnerOnlyFileWithoutAKeyring) {
  AppSettings s;
  s.ai_api_key = "sk-secret";
  save_settings(s);
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask keeps only the permission bits; 0600 lets the owner read and write and gives group
  // and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_settings().ai_api_key, "sk-secret");
}

TEST_F(SettingsTest, RememberingTheLastVaultChangesOnlyThatAndOnlyWhenItDiffers) {
  remember_last_vault("/v/a");  // no file yet: the defaults and the folder
  EXPECT_EQ(load_settings().last_vault, "/v/a");

  // Other fields get values that differ from the defaults, so a later write that started from
  // fresh defaults would lose them and be noticed.
  AppSettings s = load_settings();
  s.ai_api_key = "sk-in-file";  // no keyring here: it stays in the file
  s.font_scale = "lg";
  save_settings(s);
  remember_last_vault("/v/b");
  AppSettings after = load_settings();
  EXPECT_EQ(after.last_vault, "/v/b");
  EXPECT_EQ(after.ai_api_key, "sk-in-file");
  EXPECT_EQ(after.font_scale, "lg");

  // The same folder again: the file is not written.
  struct timespec old_times[2] = {{1, 0}, {1, 0}};
  // The file time is set to one second after the epoch. Any write would move it to the present, so
  // finding 1 afterwards proves the file was left alone.
  ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), old_times, 0), 0);
  remember_last_vault("/v/b");
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1);
}

TEST_F(SettingsTest, AKilledWriterLeavesTheOldOrTheNewFile) {
  AppSettings s;
  // This first save makes sure a complete file exists before the parent starts reading.
  save_settings(s);
  pid_t child = ::fork();
  if (child == 0) {
    AppSettings big;
    // The large value makes each write take longer, which gives the reader a better chance of
    // meeting an unfinished file.
    big.log_template = std::string(200000, 'x');
    // The child never leaves this loop, so it cannot return into the test runner; the parent ends
    // it with SIGKILL.
    for (;;) {
      big.theme = big.theme == "a" ? "b" : "a";
      save_settings(big);
    }
  }
  for (int i = 0; i < 20; ++i) {
    ::usleep(2000);
    // The reads run while the child keeps saving, so each must find one whole version, old or new.
    auto text = read_text(file());
    EXPECT_NO_THROW(Json::parse(text)) << "torn file seen";
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been reaped by now, so this checks the state left by a kill at an arbitrary
  // moment.
  EXPECT_NO_THROW(Json::parse(read_text(file())));
}

}  // namespace
}  // namespace ondrix::config
