#pragma once
// One file sync of a workspace with the remote store behind an MCP server:
// list both sides, plan, then upload or download whole files as text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mcp/mcp_config.h"
#include "util/json.h"

namespace ondrix::mcp {

struct McpSyncResult {
  std::vector<std::string> uploaded;
  std::vector<std::string> downloaded;
  std::vector<std::string> skipped;  // always empty
  std::vector<std::string> errors;   // path + "：" + failure text
  uint64_t remote_files = 0;
  uint64_t local_files = 0;
};

void to_json(Json& j, const McpSyncResult& r);

struct SyncProgress {
  std::string message;
  uint64_t done = 0;
  uint64_t total = 0;
};
using ProgressSink = std::function<void(const SyncProgress&)>;

inline constexpr std::chrono::milliseconds kListLimit{120'000};
// Transfers sent before the first of them is answered.
inline constexpr size_t kTransfersInFlight = 8;

// Runs the whole sync; failures before the transfers throw McpError, failed
// transfers are recorded in `errors`. The server is stopped on every path.
McpSyncResult run_sync(const McpServerConfig& config, const std::filesystem::path& root,
                       const ProgressSink& progress);

}  // namespace ondrix::mcp
