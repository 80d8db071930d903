#pragma once
// The user's trash: the freedesktop trash here, the recycle bin on Windows.
#include <filesystem>
#include <string>

namespace ondrix::platform {

// Moves the entry `name` of the open folder `parent_fd` (the file, the folder
// with its contents, or the symbolic link itself, never its target) to the
// trash: the home trash when the entry is on its file system, else the trash
// at the top of the entry's mount. Nothing is looked up by path between the
// caller's check and the move, so a folder on the way swapped for a link
// cannot send another file to the trash. `shown_path` (absolute) is recorded
// as the original place when the open folder's own path cannot be learnt.
// Never deletes anything permanently: when no trash can take the entry it
// stays where it is, no record of it is left in the trash, and false is
// returned with the system's error text in `error`.
bool move_to_trash_at(int parent_fd, const std::string& name, const std::filesystem::path& shown_path,
                      std::string& error);

}  // namespace ondrix::platform
