#pragma once
// Where a rename of a vault entry lands, by the rules of the rename command:
// the path checks, the new name made safe (keeping the old extension) and the
// first free variant beside the entry. Nothing is renamed here.
#include <filesystem>
#include <string>

namespace ondrix::vault {

struct RenameMove {
  std::filesystem::path from;  // the entry (a link itself, never its target)
  std::filesystem::path to;    // free when planned
};

// Throws CommandError: "非法路径：" + `rel` (outside the vault, or the root
// itself), "文件不存在", or "重命名失败：" + the reason when no name is free.
RenameMove plan_rename(const std::filesystem::path& root, const std::string& rel, const std::string& new_name);

}  // namespace ondrix::vault
