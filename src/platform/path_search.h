#pragma once
// Looking a program up in the folders of a PATH value, as a shell does.
// One implementation per system (path_search_posix.cc).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::platform {

// The separator between PATH entries on this system (":" here, ";" on Windows).
extern const char kPathListSeparator;

// The first entry of `path_value` (entries joined by kPathListSeparator)
// holding an executable file named `name`; empty entries are skipped. A name
// containing a folder separator is not looked up (nullopt).
std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                  std::string_view path_value);

// `entries` joined by kPathListSeparator, leaving out empty ones: an empty
// entry means the current folder, which a search path must never hold.
std::string join_path_list(const std::vector<std::string>& entries);

// The non-empty entries of a PATH value, in order.
std::vector<std::string> split_path_list(std::string_view path_value);

// The same over the PATH of this process (nothing when PATH is unset).
std::optional<std::filesystem::path> find_in_path(std::string_view name);

}  // namespace ondrix::platform
