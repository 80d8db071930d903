#pragma once
// Style snippets: user style sheets kept in the "snippets" folder of the
// configuration folder. Which ones are enabled lives in the settings.
#include <filesystem>
#include <string>
#include <vector>

namespace ondrix::config {

inline constexpr const char* kNewSnippetText = "/* Ondrix 自定义样式片段 */\n";

// The snippets folder (created with all missing levels; errors ignored).
std::filesystem::path snippets_dir(const std::filesystem::path& config_dir);

// Names of the ".css" files (any case) in `dir`, in byte order; an unreadable
// folder gives none.
std::vector<std::string> list_snippets(const std::filesystem::path& dir);
// Each throws CommandError with the message the page shows.
std::string read_snippet(const std::filesystem::path& dir, const std::string& name);
// Appends ".css" when missing; never overwrites an existing file.
void create_snippet(const std::filesystem::path& dir, const std::string& name);
void delete_snippet(const std::filesystem::path& dir, const std::string& name);

}  // namespace ondrix::config
