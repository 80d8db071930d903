#pragma once
// The stored description of one MCP server (an element of the settings'
// `mcp_configs`).
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace ondrix::mcp {

// Explicit tool names for the file-sync operations; absent means "find the
// tool by keywords".
struct McpToolMap {
  std::optional<std::string> list;
  std::optional<std::string> download;
  std::optional<std::string> upload;
  std::optional<std::string> del;  // JSON key "delete"
  std::optional<std::string> mkdir;
};

struct McpServerConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  Json env = Json::object();  // text -> text, in the order the user wrote it
  bool enabled = true;
  McpToolMap tool_map;
};

// Every field may be missing (then it takes its default); a present field of
// the wrong type throws Json::exception.
void from_json(const Json& j, McpToolMap& m);
void to_json(Json& j, const McpToolMap& m);
void from_json(const Json& j, McpServerConfig& c);
void to_json(Json& j, const McpServerConfig& c);

}  // namespace ondrix::mcp
