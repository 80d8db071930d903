#pragma once
// The entry names of an open folder.
#include <string>
#include <vector>

namespace ondrix::platform {

// The names in the folder open as `dir` (not "." and ".."), in the order the
// file system gives them; empty when it cannot be read. `dir` stays open.
std::vector<std::string> folder_entry_names(int dir);

}  // namespace ondrix::platform
