/*
 * Decides where a renamed entry lands, and carries out lists of moves that can be rolled back.
 * plan_rename only looks at the disk and returns a move tied to an open folder handle. make_moves
 * performs such moves in order and, when one fails, hands the finished ones to undo_moves, which
 * callers can also use to revert a whole list later.
 */
#include "vault/rename_plan.h"

#include <fcntl.h>

#include <cerrno>

#include "app/command_error.h"
#include "platform/beneath.h"
#include "platform/entry_moves.h"
#include "platform/regular_file.h"
#include "vault/file_ops.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"

namespace ondrix::vault {

PlannedRename plan_rename(int root, const std::string& rel, const std::string& new_name) {
  const auto inside = try_relative_in_vault(rel);
  // Renaming the root would move the whole vault out of itself.
  if (!inside || inside->empty()) throw CommandError("非法路径：" + rel);
  const auto [folder_rel, old_name] = split_last(*inside);
  // An O_PATH handle is enough for lookups and renames relative to it, and needs no read
  // permission on the folder.
  auto folder = platform::open_beneath(root, folder_rel, O_PATH | O_DIRECTORY);
  if (!folder.valid()) {
    if (errno == EXDEV || errno == ELOOP) throw CommandError("非法路径：" + rel);
    if (errno == ENOENT || errno == ENOTDIR) throw CommandError("文件不存在");
    throw CommandError("重命名失败：" + platform::file_error_text(errno));
  }
  if (!platform::entry_exists_at(folder.get(), old_name.c_str())) throw CommandError("文件不存在");
  std::string name = sanitize_name(new_name);
  // The old extension is added in lower case unless the new name already ends with it: for "a.MD",
  // "b" becomes "b.md", "b.md" stays, and "b.txt" becomes "b.txt.md".
  if (auto ext = split_extension(old_name).extension) {
    const auto e = "." + lower_case(*ext);
    if (!lower_case(name).ends_with(e)) name += e;
  }
  std::string free_name;
  try {
    // The callback only probes and creates nothing, so the name can still be taken before the
    // move; the no-replace rename then fails instead of overwriting.
    free_name = make_under_free_name(folder.get(), name, [&](const std::string& candidate) {
      return platform::entry_exists_at(folder.get(), candidate.c_str()) ? EEXIST : 0;
    });
  } catch (const FsError& e) {
    throw CommandError(std::string("重命名失败：") + e.what());
  }
  // The folder goes into the result first, so the descriptors in `move` belong to the handle that
  // keeps them open; `move` is usable only while this PlannedRename lives.
  PlannedRename planned{std::move(folder), {}};
  planned.move = {planned.folder.get(), old_name, planned.folder.get(), free_name,
                  *inside, join_relative(folder_rel, free_name)};
  return planned;
}

std::vector<std::string> undo_moves(const std::vector<EntryMove>& moves) {
  std::vector<std::string> failed;
  // Counting down undoes a later move before the earlier one it may build on. A failure is
  // recorded and the rest are still tried.
  for (size_t i = moves.size(); i-- > 0;) {
    const auto& m = moves[i];
    if (const int err = platform::rename_entry_no_replace(m.to_folder, m.to_name.c_str(), m.from_folder,
                                                          m.from_name.c_str()))
      failed.push_back(m.to + "：" + platform::file_error_text(err));
  }
  return failed;
}

void make_moves(const std::vector<EntryMove>& moves, const std::string& failure_prefix) {
  for (size_t i = 0; i < moves.size(); ++i) {
    const auto& m = moves[i];
    const int err =
        platform::rename_entry_no_replace(m.from_folder, m.from_name.c_str(), m.to_folder, m.to_name.c_str());
    if (!err) continue;
    std::string message = failure_prefix + platform::file_error_text(err);
    // Covers the moves before index i only, as the failed one changed nothing: when the third
    // fails, i is 2 and moves 1 and 0 are reverted.
    const auto unrestored = undo_moves({moves.begin(), moves.begin() + static_cast<long>(i)});
    if (!unrestored.empty()) {
      message += "（未能恢复：";
      for (size_t k = 0; k < unrestored.size(); ++k) message += (k ? "、" : "") + unrestored[k];
      message += "）";
    }
    throw CommandError(message);
  }
}

}  // namespace ondrix::vault
