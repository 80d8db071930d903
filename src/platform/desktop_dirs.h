#pragma once
// The per-user base folders where desktop integration files live
// (XDG base directories here; the registry's per-user classes on Windows).
#include <filesystem>
#include <optional>

namespace ondrix::platform {

// $XDG_DATA_HOME (when absolute), else ~/.local/share. Empty without HOME.
std::optional<std::filesystem::path> user_data_home();
// $XDG_CONFIG_HOME (when absolute), else ~/.config. Empty without HOME.
std::optional<std::filesystem::path> user_config_home();
// $XDG_RUNTIME_DIR (when absolute): the user's private folder for files that
// live as long as the login session. Empty when unset.
std::optional<std::filesystem::path> user_runtime_dir();

}  // namespace ondrix::platform
