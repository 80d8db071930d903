/*
 * Starts a server, asks for its tools and stops it, turning an McpError from either step into a
 * result with `ok` false.
 */
#include "mcp/probe.h"

namespace ondrix::mcp {

McpTestResult probe_server(const McpServerConfig& config) {
  McpTestResult failed{false, config.name, {}, {}};
  std::unique_ptr<McpClient> client;
  try {
    client = McpClient::start(config);
  } catch (const McpError& e) {
    // No client exists here, so the result keeps the configuration's name and there is nothing to
    // shut down.
    failed.error = e.what();
    return failed;
  }
  try {
    auto tools = client->list_tools();
    // The name is still readable afterwards, as it lives in the client and not in the process.
    client->shutdown();
    return {true, client->server_name(), std::move(tools), ""};
  } catch (const McpError& e) {
    client->shutdown();
    failed.error = std::string("工具列表获取失败：") + e.what();
    return failed;
  }
}

void to_json(Json& j, const McpTool& t) { j = Json{{"name", t.name}, {"description", t.description}}; }

void to_json(Json& j, const McpTestResult& r) {
  j = Json{{"ok", r.ok}, {"server_name", r.server_name}, {"tools", r.tools}, {"error", r.error}};
}

}  // namespace ondrix::mcp
