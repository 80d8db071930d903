/*
 * Finds the user's base folders from environment variables alone; nothing is created or checked on
 * disk. A value that does not start with "/" is treated as missing, and then the data and
 * configuration folders fall back to HOME.
 */
#include "platform/desktop_dirs.h"

#include <cstdlib>

namespace ondrix::platform {
namespace {

std::optional<std::filesystem::path> xdg_base(const char* var, const char* home_fallback) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return std::filesystem::path(v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / home_fallback;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> user_runtime_dir() {
  // No fallback below HOME here.
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && v[0] == '/') return std::filesystem::path(v);
  return std::nullopt;
}

}  // namespace ondrix::platform
