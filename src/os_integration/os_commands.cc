/*
 * Handlers that link command calls to the integration functions: each takes the strings it needs
 * out of Args, makes the call and answers with JSON, null where there is nothing to report.
 * Failures raised here leave as CommandError, with a prefix saying which step failed. The
 * registration pair shares one lookup of the user's folders, so both work on the same places.
 */
#include "os_integration/os_commands.h"

#include <variant>

#include "app/command_error.h"
#include "os_integration/default_apps_settings.h"
#include "os_integration/external_files.h"
#include "os_integration/open_with.h"
#include "os_integration/os_open.h"
#include "platform/desktop_dirs.h"
#include "platform/program_path.h"

namespace ondrix::os_integration {
namespace {

// The user's places, or the failure `prefix` + why they cannot be named.
OpenWithPlaces user_places(const char* prefix) {
  auto data = platform::user_data_home();
  auto config = platform::user_config_home();
  // Both folders are required: with only one XDG variable set to an absolute path and no usable
  // HOME, this throws.
  if (!data || !config) throw CommandError(std::string(prefix) + "HOME is not set");
  return {*data, *config};
}

}  // namespace

Json register_context_menu_command(AppContext&, const Args&) {
  auto program = platform::program_path();
  // The error alternative has to be ruled out first, since std::get below would throw
  // bad_variant_access on it.
  if (auto* error = std::get_if<std::string>(&program)) throw CommandError("获取程序路径失败：" + *error);
  register_open_with(user_places("打开注册表失败："), std::get<std::filesystem::path>(program));
  return nullptr;
}

Json unregister_context_menu_command(AppContext&, const Args&) {
  unregister_open_with(user_places("打开注册表失败："));
  return nullptr;
}

Json open_default_apps_settings_command(AppContext&, const Args&) {
  open_default_apps_settings();
  return nullptr;
}

Json open_path_from_os_command(AppContext& app, const Args& args) { return open_path_from_os(app, args.str("path")); }

Json open_as_temp_command(AppContext& app, const Args& args) { return open_as_temp(app, args.str("path")); }

Json read_external_binary_command(AppContext&, const Args& args) {
  auto bytes = read_external_binary(args.str("path"));
  // Tested before the conversion to JSON; exactly kMaxByteArray bytes still pass.
  if (bytes.size() > kMaxByteArray) throw CommandError("读取失败：" + byte_array_too_large_message());
  return byte_array_json(std::move(bytes));
}

Json write_external_command(AppContext&, const Args& args) {
  write_external(args.str("path"), args.str("content"));
  return nullptr;
}

}  // namespace ondrix::os_integration
