#pragma once
// Which of a server's tools carries out each file-sync operation: the name
// the configuration gives, else the first tool (in the server's order) whose
// lower-cased name contains one of the operation's keywords.
#include <optional>
#include <string>
#include <vector>

#include "mcp/client.h"
#include "mcp/mcp_config.h"

namespace ondrix::mcp {

enum class SyncOp { list, download, upload, del, mkdir };

// The keywords of `op`, in the order they are tried.
const std::vector<std::string>& sync_keywords(SyncOp op);

// The tool for `op`; throws McpError when the configured name is missing or
// no tool matches.
std::string resolve_tool(const std::vector<McpTool>& tools, const std::optional<std::string>& configured,
                         SyncOp op);

struct SyncTools {
  std::string list;
  std::string download;
  std::string upload;
  std::string del;  // resolved so that a server without one is refused; never called
  std::optional<std::string> mkdir;
};

// Resolves list, download, upload and delete (each required, in that order)
// and mkdir (optional).
SyncTools resolve_sync_tools(const std::vector<McpTool>& tools, const McpToolMap& map);

}  // namespace ondrix::mcp
