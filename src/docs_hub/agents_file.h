#pragma once
// The AI rules file: a block of generated rules between two marker lines in
// a file at the vault root (by default "AGENTS.md"), telling coding
// assistants where requirements, examples, results and recorded errors live.
// Text outside the block belongs to the user and is kept byte for byte.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "docs_hub/docs_state.h"

namespace ondrix::docs_hub {

inline constexpr std::string_view kRulesBegin = "<!-- TARNWICK:AI-RULES:BEGIN -->";
inline constexpr std::string_view kRulesEnd = "<!-- TARNWICK:AI-RULES:END -->";
inline constexpr size_t kMaxErrorLines = 30;
// The largest existing rules file that is read and rewritten.
inline constexpr size_t kMaxRulesFileBytes = 16u << 20;

// One line per document of the errors folder (depth first, in the order the
// file system lists entries), at most 30: "- " + title + "：" + summary.
std::vector<std::string> collect_error_lines(const std::filesystem::path& err_dir);

// The rules text between the markers, trimmed.
std::string rules_body(const DocsState& state, const std::vector<std::string>& error_lines);

// `existing` with its marked block replaced by `block` (markers included), or
// with `block` appended when it has none.
std::string merge_rules_block(const std::string& existing, const std::string& block);

// The target as a vault-relative path: `agents_target` trimmed with "\"
// turned into "/", or "AGENTS.md" when blank.
std::string rules_target(const DocsState& state);

// The whole command: creates the knowledge folders, writes the block into
// the target and returns the target text. Throws CommandError: "非法路径："
// for a target outside the vault, "读取失败：" when an existing target cannot
// be read as UTF-8 text (it is left untouched), "写入失败：" when writing fails.
std::string generate_rules_file(const std::filesystem::path& root, const DocsState& state);

}  // namespace ondrix::docs_hub
