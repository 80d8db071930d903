#pragma once
#include <filesystem>
#include <optional>

namespace ondrix::platform {

// The per-user configuration folder of the application
// ($XDG_CONFIG_HOME/com.ondrix.app, default ~/.config/com.ondrix.app).
// Creates it (all missing levels) on every call; a creation failure is ignored.
// Empty when the platform cannot name the folder at all.
std::optional<std::filesystem::path> config_dir();

// The per-user data folder of the application ($XDG_DATA_HOME/com.ondrix.app,
// default ~/.local/share/com.ondrix.app), created like config_dir().
std::optional<std::filesystem::path> data_dir();

}  // namespace ondrix::platform
