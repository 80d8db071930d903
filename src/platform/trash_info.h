#pragma once
// The pieces of a freedesktop trash record that need no file system: the
// ".trashinfo" text and the names an entry may take in the trash.
#include <ctime>
#include <string>
#include <string_view>

namespace ondrix::platform {

// `path` with every byte outside A-Z a-z 0-9 "-._~/" written as %XX.
std::string percent_encode_path(std::string_view path);

// The record of one trashed entry: "[Trash Info]", its original place
// (`path`, absolute for the home trash, relative to the mount's top folder
// otherwise) and the deletion time `when` as local time.
std::string trash_info_text(std::string_view path, std::time_t when);

// The `n`th name (from 1) tried in the trash for an entry called `name`:
// the name itself, then "stem.2.ext", "stem.3.ext", …; the stem is cut (on a
// UTF-8 character boundary) so that the name plus ".trashinfo" fits in one
// file name.
std::string trash_name_candidate(const std::string& name, int n);

}  // namespace ondrix::platform
