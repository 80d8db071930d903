#pragma once
// What a sync transfers: local files compared with the remote listing by
// size first, then by time. Nothing is ever deleted.
#include <string>
#include <vector>

#include "mcp/local_files.h"
#include "mcp/remote_listing.h"

namespace ondrix::mcp {

struct SyncAction {
  std::string path;
  enum class Op { upload, download } op;
  std::string reason;  // "云端较新", "本地较新", "云端不存在" or "本地不存在"

  bool operator==(const SyncAction&) const = default;
};

// Local files in walk order first, then the remote-only paths.
std::vector<SyncAction> build_plan(const std::vector<LocalFile>& local, const RemoteMap& remote);

}  // namespace ondrix::mcp
