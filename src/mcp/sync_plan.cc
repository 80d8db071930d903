/*
 * Decides for each path which side is copied over the other: every local file is looked up in the
 * remote map, then remote paths without a local file are added as downloads.
 */
#include "mcp/sync_plan.h"

#include <unordered_set>

namespace ondrix::mcp {

std::vector<SyncAction> build_plan(const std::vector<LocalFile>& local, const RemoteMap& remote) {
  using Op = SyncAction::Op;
  std::vector<SyncAction> plan;
  std::unordered_set<std::string_view> local_paths;
  for (const auto& f : local) {
    local_paths.insert(f.path);
    auto it = remote.find(f.path);
    if (it == remote.end()) {
      plan.push_back({f.path, Op::upload, "云端不存在"});
      continue;
    }
    const RemoteEntry& r = it->second;
    if (r.size && *r.size == f.size) continue;  // equal sizes: in step, whatever the times
    // Without a remote time, or with equal times, the local file wins and is uploaded.
    if (r.mtime && f.mtime < *r.mtime)
      plan.push_back({f.path, Op::download, "云端较新"});
    else
      plan.push_back({f.path, Op::upload, "本地较新"});
  }
  for (const auto& [path, entry] : remote)
    if (!local_paths.count(path)) plan.push_back({path, Op::download, "本地不存在"});
  return plan;
}

}  // namespace ondrix::mcp
