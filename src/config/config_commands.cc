/*
 * Answers the commands for settings, vaults and style snippets, mostly by checking the arguments
 * and handing over to the functions that do the work. Only opening, creating, closing and locating
 * the current vault use the AppContext; the other commands work on stored data. Commands with
 * nothing to report return JSON null.
 */
#include "config/config_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/command_error.h"
#include "config/settings.h"
#include "config/snippets.h"
#include "config/vault_opening.h"
#include "config/vault_registry.h"
#include "platform/config_dir.h"
#include "util/decode_error.h"
#include "util/json_fields.h"
#include "util/utf8.h"

namespace ondrix::config {
namespace {

// Throws where load_settings would quietly fall back to defaults, as its callers have nothing to
// answer without the directory.
std::filesystem::path require_config_dir() {
  auto dir = platform::config_dir();
  if (!dir) throw CommandError("无法获取配置目录");
  return *dir;
}

}  // namespace

// --- settings ---------------------------------------------------------------

Json get_settings_command(AppContext&, const Args&) { return Json(load_settings()); }

Json save_settings_command(AppContext&, const Args& args) {
  // Decoded over defaults, not over the saved settings, so a partial object is not merged with
  // what is stored.
  AppSettings settings;
  try {
    decode_value(args.raw("settings"), settings);
  } catch (const std::exception& e) {
    args.fail("settings", "设置" + describe_decode_error(e));
  }
  save_settings(settings);
  return nullptr;
}

Json get_config_dirs_command(AppContext&, const Args&) {
  auto dir = require_config_dir();
  return {{"config_dir", sanitize_utf8(dir.string())},
          {"snippets_dir", sanitize_utf8(snippets_dir(dir).string())}};
}

// --- vault registry ---------------------------------------------------------

Json list_vaults_command(AppContext&, const Args&) { return Json(load_registry()); }

Json open_vault_command(AppContext& app, const Args& args) {
  const auto path = args.str("path");
  struct stat st{};
  // stat follows symbolic links, so a link to a folder can be opened.
  if (::stat(path.c_str(), &st) != 0)
    throw CommandError(std::string("无法访问文件夹：") + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) throw CommandError("所选路径不是文件夹");
  return open_vault_at(app, path);
}

Json create_vault_command(AppContext& app, const Args& args) {
  const auto path = args.str("path");
  struct stat st{};
  // lstat does not follow links, so even a dangling link counts as taken. Missing parent folders
  // are created below.
  if (::lstat(path.c_str(), &st) == 0) throw CommandError("目录已存在");
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw CommandError("创建失败：" + ec.message());
  return open_vault_at(app, path);
}

Json close_vault_command(AppContext& app, const Args&) {
  close_current_vault(app);
  return nullptr;
}

Json forget_vault_command(AppContext&, const Args& args) {
  const auto path = args.str("path");
  auto registry = load_registry();
  forget(registry, path);
  save_registry(registry);
  // load_settings fills in an API key kept in the secret store; without that, save_settings would
  // see an empty key and clear the stored one.
  auto settings = load_settings();
  if (settings.last_vault == path) {
    // The first vault left takes over: with A and B registered and A last used, forgetting A makes
    // B the last vault.
    if (registry.empty())
      settings.last_vault.reset();
    else
      settings.last_vault = registry.front().path;
    save_settings(settings);
  }
  return nullptr;
}

Json get_vault_root_command(AppContext& app, const Args&) {
  // The root is copied inside the callback, so no reference to the session gets out; with no open
  // vault the result is an empty string, not null.
  return app.state.vault.with([](std::optional<VaultSession>& v) -> Json {
    return v ? sanitize_utf8(v->root) : std::string();
  });
}

// --- style snippets ---------------------------------------------------------

Json snippet_files_command(AppContext&, const Args&) {
  return list_snippets(snippets_dir(require_config_dir()));
}

Json read_snippet_file_command(AppContext&, const Args& args) {
  return read_snippet(snippets_dir(require_config_dir()), args.str("name"));
}

Json create_snippet_file_command(AppContext&, const Args& args) {
  create_snippet(snippets_dir(require_config_dir()), args.str("name"));
  return nullptr;
}

Json delete_snippet_file_command(AppContext&, const Args& args) {
  delete_snippet(snippets_dir(require_config_dir()), args.str("name"));
  return nullptr;
}

}  // namespace ondrix::config
