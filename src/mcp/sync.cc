#include "mcp/sync.h"

#include "mcp/call_window.h"
#include "mcp/client.h"
#include "mcp/local_files.h"
#include "mcp/remote_listing.h"
#include "mcp/sync_plan.h"
#include "mcp/sync_tools.h"
#include "mcp/transfers.h"

namespace ondrix::mcp {

void to_json(Json& j, const McpSyncResult& r) {
  j = Json{{"uploaded", r.uploaded},       {"downloaded", r.downloaded},
           {"skipped", r.skipped},         {"errors", r.errors},
           {"remote_files", r.remote_files}, {"local_files", r.local_files}};
}

McpSyncResult run_sync(const McpServerConfig& config, const std::filesystem::path& root,
                       const ProgressSink& progress) {
  // The client's destructor stops the server on every way out.
  auto client = McpClient::start(config);
  const SyncTools tools = resolve_sync_tools(client->list_tools(), config.tool_map);

  progress({"获取云端文件列表…", 0, 0});
  const RemoteMap remote =
      parse_remote_listing(client->call_tool(tools.list, Json{{"path", ""}, {"prefix", ""}}, kListLimit));
  const auto local = walk_local_files(root);
  const auto plan = build_plan(local, remote);
  const uint64_t total = plan.size();
  progress({"共 " + std::to_string(total) + " 项待同步", 0, total});

  McpSyncResult result;
  result.remote_files = remote.size();
  result.local_files = local.size();
  // Each transfer's failure, by its place in the plan: answers may come in
  // any order, the result keeps the plan's.
  std::vector<std::optional<std::string>> failures(plan.size());
  {
    CallWindow window(*client, kTransfersInFlight);
    RemoteFolders folders{tools.mkdir, {}};
    // Several transfers are under way at once, so each is counted when it
    // ends: the count then says how much is done, not how much was sent.
    uint64_t ended = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      const SyncAction& action = plan[i];
      const bool up = action.op == SyncAction::Op::upload;
      auto done = [&failures, &ended, &progress, &action, up, i, total](std::optional<std::string> failure) {
        failures[i] = std::move(failure);
        progress({std::string(up ? "上传" : "下载") + " " + action.path + "（" + action.reason + "）", ++ended, total});
      };
      if (up)
        start_upload(window, tools.upload, folders, root, action.path, done);
      else
        start_download(window, tools.download, root, action.path, done);
    }
    window.drain();
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    const SyncAction& action = plan[i];
    if (failures[i])
      result.errors.push_back(action.path + "：" + *failures[i]);
    else
      (action.op == SyncAction::Op::upload ? result.uploaded : result.downloaded).push_back(action.path);
  }
  client->shutdown();
  return result;
}

}  // namespace ondrix::mcp
