#pragma once
// The workspace files a sync compares with the remote listing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ondrix::mcp {

struct LocalFile {
  std::string path;    // relative to the root, "/" separators
  uint64_t size = 0;
  uint64_t mtime = 0;  // whole seconds since 1970; 0 for earlier times
};

// Regular files below `root`, links not followed. Entries whose name begins
// with "." or is "node_modules" or "Thumbs.db" are skipped, folders with
// their contents; the root's own name is tested too. Unreadable entries are
// passed over.
std::vector<LocalFile> walk_local_files(const std::filesystem::path& root);

}  // namespace ondrix::mcp
