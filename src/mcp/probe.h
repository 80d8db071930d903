#pragma once
// Trying a server configuration (saved or not): start it, list its tools,
// stop it. A server that does not work is a result, not a failure.
#include <string>
#include <vector>

#include "mcp/client.h"
#include "mcp/mcp_config.h"
#include "util/json.h"

namespace ondrix::mcp {

struct McpTestResult {
  bool ok = false;
  std::string server_name;  // the server's own name, else the configuration's
  std::vector<McpTool> tools;
  std::string error;        // empty when ok
};

McpTestResult probe_server(const McpServerConfig& config);

void to_json(Json& j, const McpTool& t);
void to_json(Json& j, const McpTestResult& r);

}  // namespace ondrix::mcp
