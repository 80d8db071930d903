/*
 * Gives the handlers one common signature: application context and call arguments in, JSON result
 * out, with refusals thrown as exceptions.
 */
#pragma once
// Command handlers of the configuration subsystem: settings, the vault
// registry and style snippets.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::config {

Json get_settings_command(AppContext& app, const Args& args);
Json save_settings_command(AppContext& app, const Args& args);
Json get_config_dirs_command(AppContext& app, const Args& args);

Json list_vaults_command(AppContext& app, const Args& args);
Json open_vault_command(AppContext& app, const Args& args);
// The path must not exist yet; the new folder is opened as a vault at once.
Json create_vault_command(AppContext& app, const Args& args);
Json close_vault_command(AppContext& app, const Args& args);
// Also moves last_vault on to another registered vault, or clears it, when it named this path.
Json forget_vault_command(AppContext& app, const Args& args);
Json get_vault_root_command(AppContext& app, const Args& args);

Json snippet_files_command(AppContext& app, const Args& args);
Json read_snippet_file_command(AppContext& app, const Args& args);
Json create_snippet_file_command(AppContext& app, const Args& args);
Json delete_snippet_file_command(AppContext& app, const Args& args);

}  // namespace ondrix::config
