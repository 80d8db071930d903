#pragma once
// The full path of the running program.
#include <filesystem>
#include <string>
#include <variant>

namespace ondrix::platform {

// The program's own absolute path, or the system's error text.
std::variant<std::filesystem::path, std::string> program_path();

}  // namespace ondrix::platform
