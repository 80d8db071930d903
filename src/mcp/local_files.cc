/*
 * Collects the size and time of each regular file below a folder, testing every name before its
 * entry is looked at further.
 */
#include "mcp/local_files.h"

#include "platform/dir_walk.h"

namespace ondrix::mcp {
namespace {

bool is_skipped_name(std::string_view name) {
  return (!name.empty() && name.front() == '.') || name == "node_modules" || name == "Thumbs.db";
}

}  // namespace

std::vector<LocalFile> walk_local_files(const std::filesystem::path& root) {
  std::vector<LocalFile> files;
  auto normal = root.lexically_normal();
  // A trailing slash leaves an empty filename: "notes/" becomes "notes", whose name can be tested.
  if (normal.filename().empty()) normal = normal.parent_path();
  const std::string own_name = normal.filename().string();
  // "." and ".." are ways to write a path, not hidden names, so they pass; a root such as
  // "/data/.cache" gives an empty list.
  if (own_name != "." && own_name != ".." && is_skipped_name(own_name)) return files;
  platform::walk_dir(root, [&](const platform::WalkEntry& e) {
    if (is_skipped_name(e.name)) return false;
    // True lets the walk enter the folder, which itself is not listed.
    if (e.kind == platform::EntryKind::folder) return true;
    if (e.kind != platform::EntryKind::file) return false;
    const auto info = platform::entry_info(e);
    if (!info) return false;
    LocalFile f;
    f.path.assign(e.rel);
    f.size = info->size;
    f.mtime = info->mtime_seconds > 0 ? static_cast<uint64_t>(info->mtime_seconds) : 0;
    files.push_back(std::move(f));
    return false;
  });
  return files;
}

}  // namespace ondrix::mcp
