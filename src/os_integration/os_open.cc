/*
 * Turns a file path from the system into a vault to open plus the file's path inside it. One route
 * picks the folder among the registered vaults by comparing text alone; the other first copies the
 * file into a temporary folder and opens that. Both add "rel" to the JSON that open_vault_at
 * returns.
 */
#include "os_integration/os_open.h"

#include <filesystem>
#include <system_error>

#include "app/command_error.h"
#include "config/vault_opening.h"
#include "config/vault_registry.h"
#include "platform/config_dir.h"

namespace ondrix::os_integration {
namespace {

namespace fs = std::filesystem;

// A lone "/" is kept, so the root folder never turns into an empty string.
std::string_view without_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

VaultLocation locate_in_vaults(std::string_view file, const std::vector<std::string>& vault_paths) {
  file = without_trailing_slashes(file);
  std::string_view best;
  for (const auto& v : vault_paths) {
    const auto root = without_trailing_slashes(v);
    // The "/" required after the prefix keeps "/notes" from claiming "/notes2/a.md". The root "/"
    // needs its own case because it already ends in that slash.
    const bool holds = root == "/" ? file.starts_with("/")
                                   : file.size() > root.size() && file.starts_with(root) && file[root.size()] == '/';
    // With vaults "/a" and "/a/b", the file "/a/b/c.md" goes to "/a/b", whatever their order in
    // the list.
    if (holds && root.size() > best.size()) best = root;
  }
  VaultLocation out;
  // Without a vault, "/docs/a.md" gives "/docs", while "/a.md" gives an empty string, which the
  // next line turns into "/".
  out.root = best.empty() ? std::string(file.substr(0, file.rfind('/'))) : std::string(best);
  if (out.root.empty()) out.root = "/";
  std::string_view rel = file;
  if (rel.starts_with(out.root)) rel.remove_prefix(out.root.size());
  while (rel.starts_with('/')) rel.remove_prefix(1);
  out.rel = std::string(rel);
  return out;
}

Json open_path_from_os(AppContext& app, const std::string& path) {
  if (!fs::path(path).is_absolute()) throw CommandError("必须使用绝对路径");
  std::vector<std::string> vaults;
  for (const auto& entry : config::load_registry()) vaults.push_back(entry.path);
  const auto where = locate_in_vaults(path, vaults);
  Json opened = config::open_vault_at(app, where.root);
  opened["rel"] = where.rel;
  return opened;
}

Json open_as_temp(AppContext& app, const std::string& path) {
  std::error_code ec;
  const fs::path file(path);
  if (!file.is_absolute() || !fs::exists(file, ec)) throw CommandError("文件不存在");
  auto config = platform::config_dir();
  if (!config) throw CommandError("无法获取配置目录");
  const fs::path temp = *config / "temp";
  fs::create_directories(temp, ec);
  if (ec) throw CommandError("创建临时目录失败：" + ec.message());
  // A file of the same name left by an earlier call is replaced.
  fs::copy_file(file, temp / file.filename(), fs::copy_options::overwrite_existing, ec);
  if (ec) throw CommandError("拷贝失败：" + ec.message());
  Json opened = config::open_vault_at(app, temp.string());
  opened["root"] = temp.string();
  opened["rel"] = file.filename().string();
  return opened;
}

}  // namespace ondrix::os_integration
