#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace ondrix::platform {

// The AI provider key in the user's keyring (Secret Service), one entry per
// configuration folder so separate profiles never share a key.
// Every call answers nullopt/false when no keyring is reachable; callers then
// keep the key in the owner-only settings file instead.
std::optional<std::string> secret_lookup(const std::filesystem::path& config_dir);
bool secret_store(const std::filesystem::path& config_dir, const std::string& secret);
bool secret_clear(const std::filesystem::path& config_dir);

}  // namespace ondrix::platform
