#pragma once
// The user's trash: the freedesktop trash here, the recycle bin on Windows.
#include <filesystem>
#include <string>

namespace ondrix::platform {

// Moves the file, the folder with its contents, or the symbolic link itself
// (never its target) at `path` to the trash. Never deletes anything
// permanently: when no trash can take the entry it stays where it is and
// false is returned with the system's error text in `error`.
bool move_to_trash(const std::filesystem::path& path, std::string& error);

}  // namespace ondrix::platform
