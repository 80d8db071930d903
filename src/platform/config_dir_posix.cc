/*
 * Names the application's own folders below the XDG base folders and creates them on the way. Both
 * public functions go through app_folder and differ just in the variable and the fallback below
 * HOME.
 */
#include "platform/config_dir.h"

#include <cstdlib>
#include <system_error>

namespace ondrix::platform {
namespace {

constexpr const char* kAppId = "com.ondrix.app";

// XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::optional<std::filesystem::path> xdg_base(const char* var, const char* home_fallback) {
  // An empty or relative value counts as unset.
  if (const char* v = std::getenv(var); v && v[0] == '/') return std::filesystem::path(v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / home_fallback;
  return std::nullopt;
}

std::optional<std::filesystem::path> app_folder(const char* var, const char* home_fallback) {
  auto base = xdg_base(var, home_fallback);
  if (!base) return std::nullopt;
  auto dir = *base / kAppId;
  std::error_code ec;
  // The error code keeps this from throwing; the path is returned either way, so a failure shows
  // when the folder is used.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
  return app_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> data_dir() {
  return app_folder("XDG_DATA_HOME", ".local/share");
}

}  // namespace ondrix::platform
