#include "vault/rename_plan.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/command_error.h"
#include "vault/file_ops.h"
#include "vault/paths.h"

namespace ondrix::vault {

namespace fs = std::filesystem;

RenameMove plan_rename(const fs::path& root, const std::string& rel, const std::string& new_name) {
  const fs::path path = resolve_in_vault(root, rel);
  if (!real_location_in_vault(root, path, false)) throw CommandError("非法路径：" + rel);
  // Renaming the root would move the whole vault out of itself.
  if (vault_relative(root, path).empty()) throw CommandError("非法路径：" + rel);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) throw CommandError("文件不存在");
  std::string name = sanitize_name(new_name);
  if (auto ext = split_extension(path.filename().string()).extension) {
    const auto e = "." + lower_case(*ext);
    if (!lower_case(name).ends_with(e)) name += e;
  }
  auto target = unique_path(path.parent_path() / name);
  if (!target) throw CommandError("重命名失败：" + error_text(EEXIST));
  return {path, *target};
}

}  // namespace ondrix::vault
