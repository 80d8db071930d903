#pragma once
// Moves of vault entries through folder handles opened beneath the vault, so
// no folder on the way can be swapped for a link that redirects them: where
// a rename lands by the rules of the rename command (the path checks, the new
// name made safe, keeping the old extension, and the first free variant
// beside the entry), and the moves themselves.
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace ondrix::vault {

// An entry and the name it is to take; folders are handles, paths are
// vault-relative.
struct EntryMove {
  int from_folder = -1;
  std::string from_name;
  int to_folder = -1;
  std::string to_name;
  std::string from;  // folder + "/" + from_name
  std::string to;
};

// A rename planned in its folder (`move` refers to `folder`).
struct PlannedRename {
  platform::UniqueFd folder;
  EntryMove move;
};

// Plans renaming `rel` to `new_name` beneath the vault root handle `root`.
// Throws CommandError: "非法路径：" + `rel` (outside the vault, or the root
// itself), "文件不存在", or "重命名失败：" + the reason when no name is free.
PlannedRename plan_rename(int root, const std::string& rel, const std::string& new_name);

// Makes the moves in order, never replacing an entry. On a failure the moves
// made are undone and CommandError (`failure_prefix` + the reason + the paths
// that could not be moved back) is thrown.
void make_moves(const std::vector<EntryMove>& moves, const std::string& failure_prefix);

// Moves every entry back, last first; the paths that could not be, each with
// the reason ("path：reason").
std::vector<std::string> undo_moves(const std::vector<EntryMove>& moves);

}  // namespace ondrix::vault
