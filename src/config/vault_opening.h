#pragma once
// Opening and closing vaults: the sequence shared by every command that opens
// a folder (open, create, open-from-the-system, open-as-temporary).
#include <string>

#include "app/app_state.h"
#include "util/json.h"

namespace ondrix::config {

// Cache files of a vault are named from the SHA-256 of its path text.
std::filesystem::path note_cache_file(const std::filesystem::path& config_dir,
                                      const std::string& root);
std::filesystem::path code_cache_file(const std::filesystem::path& config_dir,
                                      const std::string& root);

// Closes the current vault, builds the indexes of `root`, starts its watcher,
// stores the new session, records it in the registry and as `last_vault`.
// Answers {root, notes}. Throws CommandError; on failure no vault is open and
// the registry and settings are unchanged.
Json open_vault_at(AppContext& app, const std::string& root);

// Takes the open session (if any) out of the state and stops its watcher.
void close_current_vault(AppContext& app);

}  // namespace ondrix::config
