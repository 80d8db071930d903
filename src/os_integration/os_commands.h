#pragma once
// Command handlers of the operating-system integration: open-with
// registration, the default-applications settings, files handed over by the
// system and files outside any vault.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::os_integration {

Json register_context_menu_command(AppContext& app, const Args& args);
Json unregister_context_menu_command(AppContext& app, const Args& args);
Json open_default_apps_settings_command(AppContext& app, const Args& args);
Json open_path_from_os_command(AppContext& app, const Args& args);
Json open_as_temp_command(AppContext& app, const Args& args);
Json read_external_binary_command(AppContext& app, const Args& args);
Json write_external_command(AppContext& app, const Args& args);

}  // namespace ondrix::os_integration
