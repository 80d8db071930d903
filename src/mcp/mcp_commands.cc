/*
 * Connects the page's commands to the server test and the file sync, and turns their failures into
 * CommandError. A sync needs an enabled active configuration and an open vault, both checked
 * before run_sync() starts, and reports its progress and its end as events.
 */
#include "mcp/mcp_commands.h"

#include "util/decode_error.h"
#include "app/command_error.h"
#include "mcp/client.h"
#include "mcp/probe.h"
#include "mcp/sync.h"

namespace ondrix::mcp {

Json mcp_test_command(AppContext&, const Args& args) {
  McpServerConfig config;
  try {
    config = args.raw("config").get<McpServerConfig>();
  } catch (const std::exception& e) {
    args.fail("config", describe_decode_error(e));
  }
  try {
    return probe_server(config);
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
}

McpServerConfig active_sync_config(const config::AppSettings& settings) {
  if (!settings.active_mcp) throw CommandError("未选择 MCP 服务，请先在设置中配置并激活");
  const std::string& name = *settings.active_mcp;
  for (const auto& c : settings.mcp_configs) {
    // The first entry of that name decides; if it is disabled, a later one of the same name is not
    // tried.
    if (c.name != name) continue;
    if (!c.enabled) throw CommandError("MCP 服务「" + c.name + "」已停用");
    return c;
  }
  throw CommandError("找不到 MCP 配置：" + name);
}

Json mcp_sync_command(AppContext& app, const Args&) {
  const McpServerConfig config = active_sync_config(config::load_settings());
  // The root is copied out, so the sync keeps its own string whatever becomes of the session.
  const std::string root = app.state.vault.with(
      [](std::optional<VaultSession>& v) { return v ? v->root : std::string(); });
  if (root.empty()) throw CommandError(kVaultNotOpen);

  McpSyncResult result;
  try {
    result = run_sync(config, root, [&app](const SyncProgress& p) {
      // Must precede the std::exception handler, which would also catch an McpError and so skip
      // the error event.
      app.events.emit("mcp-sync-progress", Json{{"message", p.message}, {"done", p.done}, {"total", p.total}});
    });
  } catch (const McpError& e) {
    app.events.emit("mcp-sync-error", Json(e.what()));
    throw CommandError(e.what());
  } catch (const std::exception& e) {
    throw CommandError(std::string("同步线程异常：") + e.what());
  }
  Json value = result;
  app.events.emit("mcp-sync-done", value);
  return value;
}

}  // namespace ondrix::mcp
