/*
 * Checks the mcp_test and mcp_sync commands as a caller of the Dispatcher sees them, through the
 * reply and the events sent meanwhile. mcp_test takes its server configuration from the call's
 * arguments, while mcp_sync reads the saved settings, so use() has to run before it. The last test
 * covers the JSON form of a configuration by itself.
 */
#include "mcp/mcp_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "app/dispatcher.h"
#include "config/settings.h"
#include "mcp/mcp_fixture.h"
#include "test_support.h"

namespace ondrix::mcp {
namespace {

using ::testing::HasSubstr;
using testing::fixture_server;
using testing::TempDir;
using testing::write_text;

class McpCommands : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: isolated comes before app so that
  // the test's own configuration is in place first, and subscription comes last so that it goes
  // before the mutex and the vector its callback uses.
  testing::IsolatedConfig isolated;
  AppContext app;
  Dispatcher dispatcher{app};
  std::mutex mutex;
  std::vector<Event> events;
  EventBus::Subscription subscription = app.events.subscribe([this](const Event& e) {
    // rfind at position 0 tests for a prefix. Other events on the bus would upset the exact counts
    // below.
    if (e.name.rfind("mcp-sync", 0) != 0) return;
    std::lock_guard lock(mutex);
    events.push_back(e);
  });

  void use(std::vector<McpServerConfig> configs, std::optional<std::string> active) {
    config::AppSettings s;
    s.mcp_configs = std::move(configs);
    s.active_mcp = std::move(active);
    config::save_settings(s);
  }
};

TEST_F(McpCommands, TestReportsTheServerOrWhyItFailed) {
  auto good = fixture_server("good");
  good.enabled = false;  // a disabled configuration can still be tested
  auto reply = dispatcher.call("mcp_test", {{"config", good}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["ok"], true);
  EXPECT_EQ(reply.value["server_name"], "fixture-server");
  EXPECT_EQ(reply.value["tools"].size(), 5u);  // the element without a name is left out
  EXPECT_EQ(reply.value["tools"][0], (Json{{"name", "list_files"}, {"description", "does list"}}));
  EXPECT_EQ(reply.value["error"], "");

  struct Case {
    Json config;
    const char* error;
  };
  const Case cases[] = {
      {{{"name", "empty"}}, "无法启动 MCP 服务："},
      {fixture_server("text-id"), "工具列表获取失败：MCP 响应 id 不匹配"},
  };
  // A failing server still gives reply.ok true; the outcome is in the value's own "ok" and
  // "error". Comparing dump() fixes the order of the keys too. The first configuration has no
  // command, so its message ends at the colon.
  for (const auto& c : cases) {
    reply = dispatcher.call("mcp_test", {{"config", c.config}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value.dump(), Json({{"ok", false},
                                        {"server_name", c.config["name"]},
                                        {"tools", Json::array()},
                                        {"error", c.error}})
                                      .dump());
  }
  // Here the argument itself cannot be decoded, so the command is refused and reply.ok is false,
  // unlike the cases above.
  reply = dispatcher.call("mcp_test", {{"config", {{"args", "not a list"}}}});
  EXPECT_FALSE(reply.ok);
  EXPECT_THAT(reply.error(), HasSubstr("invalid args `config` for command `mcp_test`"));
}

TEST_F(McpCommands, SyncChecksTheSettingsThenTheVaultWithoutEvents) {
  auto disabled = fixture_server("good");
  disabled.name = "off";
  disabled.enabled = false;
  struct Case {
    std::optional<std::string> active;
    const char* error;
  };
  // Each row gets one check further than the row before: nothing selected, an unknown name, a
  // disabled server, and last a usable server with no vault open.
  const Case cases[] = {
      {std::nullopt, "未选择 MCP 服务，请先在设置中配置并激活"},
      {"missing", "找不到 MCP 配置：missing"},
      {"off", "MCP 服务「off」已停用"},
      {"fixture-config", "尚未打开知识库"},
  };
  for (const auto& c : cases) {
    use({disabled, fixture_server("good")}, c.active);
    auto reply = dispatcher.call("mcp_sync");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), c.error);
  }
  EXPECT_TRUE(events.empty());
}

TEST_F(McpCommands, SyncSendsProgressAndTheResultOrTheError) {
  TempDir vault;
  TempDir remote;
  write_text(vault / "a.md", "a");
  ASSERT_TRUE(dispatcher.call("open_vault", {{"path", vault.path().string()}}).ok);

  use({fixture_server("good", {"--root", remote.path().string()})}, "fixture-config");
  auto reply = dispatcher.call("mcp_sync");
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["uploaded"], Json::array({"a.md"}));
  {
    // Released at the end of the block, because the next sync's callback needs the mutex to record
    // its events.
    std::lock_guard lock(mutex);
    // One upload gives four events: two messages before the transfers, one for the finished
    // transfer and the closing one.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].payload, (Json{{"message", "上传 a.md（云端不存在）"}, {"done", 1}, {"total", 1}}));
    EXPECT_EQ(events[3].name, "mcp-sync-done");
    EXPECT_EQ(events[3].payload, reply.value);
    events.clear();
  }

  use({fixture_server("exit-handshake")}, "fixture-config");
  reply = dispatcher.call("mcp_sync");
  ASSERT_FALSE(reply.ok);
  EXPECT_THAT(reply.error(), HasSubstr("退出码 3"));
  std::lock_guard lock(mutex);
  // The handshake fails before any progress is reported, so the error event stands alone.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "mcp-sync-error");
  EXPECT_EQ(events[0].payload, reply.value);
}

TEST(McpConfig, MissingFieldsTakeDefaultsAndFieldsAreWrittenInOrder) {
  const auto c = Json::parse(R"({"name": "n", "command": "c"})").get<McpServerConfig>();
  EXPECT_TRUE(c.enabled);
  EXPECT_TRUE(c.args.empty());
  EXPECT_FALSE(c.tool_map.list || c.tool_map.download || c.tool_map.upload || c.tool_map.del || c.tool_map.mkdir);
  // A tool that is not set is written as null, not left out, and the member del appears under the
  // key "delete".
  EXPECT_EQ(Json(c).dump(),
            R"({"name":"n","command":"c","args":[],"env":{},"enabled":true,)"
            R"("tool_map":{"list":null,"download":null,"upload":null,"delete":null,"mkdir":null}})");
}

}  // namespace
}  // namespace ondrix::mcp
