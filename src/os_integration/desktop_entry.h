#pragma once
// The desktop entry that offers Ondrix in a file manager's "open with" list.
#include <filesystem>
#include <optional>
#include <string>

namespace ondrix::os_integration {

// The Exec value that runs `program` with one file: the program quoted as
// the desktop entry format asks, then "%f". nullopt when the path holds a
// line break or a NUL, which no entry can carry.
std::optional<std::string> exec_line(const std::filesystem::path& program);

// The whole entry for `program` ("用 Ondrix 打开", hidden from menus, for
// markdown and canvas files).
std::optional<std::string> open_with_entry(const std::filesystem::path& program);

}  // namespace ondrix::os_integration
