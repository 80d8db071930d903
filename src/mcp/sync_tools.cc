/*
 * Matches the operations of a sync to tool names. resolve_sync_tools calls resolve_tool once per
 * operation; there a configured name has to match exactly, and without one the keywords are
 * searched for in the lower-cased tool names.
 */
#include "mcp/sync_tools.h"

#include <algorithm>

namespace ondrix::mcp {
namespace {

std::string ascii_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return s;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

}  // namespace

// The rows stand in the order of SyncOp, whose value is the index, so a new operation needs its
// row at the same position.
const std::vector<std::string>& sync_keywords(SyncOp op) {
  static const std::vector<std::string> table[] = {
      {"list", "search", "readdir"},
      {"download", "read_file", "get_file", "read"},
      {"upload", "write_file", "put", "write"},
      {"delete", "remove", "rm"},
      {"mkdir", "create_dir", "makedir"},
  };
  return table[static_cast<int>(op)];
}

std::string resolve_tool(const std::vector<McpTool>& tools, const std::optional<std::string>& configured,
                         SyncOp op) {
  if (configured) {
    for (const auto& t : tools)
      if (t.name == *configured) return t.name;
    throw McpError("配置的工具「" + *configured + "」不存在");
  }
  const auto& keywords = sync_keywords(op);
  // Tools form the outer loop, so the server's order outranks the keyword order: with "read_all"
  // listed before "download", SyncOp::download gives "read_all".
  for (const auto& t : tools) {
    const std::string lower = ascii_lower(t.name);
    for (const auto& k : keywords)
      if (lower.find(k) != std::string::npos) return t.name;
  }
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t.name);
  throw McpError("在 MCP 工具中找不到匹配「" + joined(keywords, "/") + "」的操作，可用工具：" +
                 joined(names, ", "));
}

SyncTools resolve_sync_tools(const std::vector<McpTool>& tools, const McpToolMap& map) {
  SyncTools out;
  out.list = resolve_tool(tools, map.list, SyncOp::list);
  out.download = resolve_tool(tools, map.download, SyncOp::download);
  out.upload = resolve_tool(tools, map.upload, SyncOp::upload);
  out.del = resolve_tool(tools, map.del, SyncOp::del);
  // A configured mkdir name that the server lacks is caught here too and leaves mkdir empty.
  try {
    out.mkdir = resolve_tool(tools, map.mkdir, SyncOp::mkdir);
  } catch (const McpError&) {
    // No mkdir tool: uploads go without creating folders first.
  }
  return out;
}

}  // namespace ondrix::mcp
