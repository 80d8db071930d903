#pragma once
// Path helpers shared by every vault part: the guard for page-supplied paths,
// the page's text form of a path, safe names, free name variants and file
// kinds.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondrix::vault {

// Joins a page-supplied relative path to `root`. "/" and "\" both separate
// components. Refused (nullopt) when `rel` begins with a separator, carries a
// drive prefix ("C:", even without a separator after it), holds a ".."
// component or a NUL character. "." and empty components are dropped, so ""
// and "." name the root itself. Purely lexical: existence and symbolic links
// are not examined (see real_location_in_vault).
std::optional<std::filesystem::path> try_resolve_in_vault(const std::filesystem::path& root,
                                                          std::string_view rel);

// The same check, giving the relative path itself: its components joined by
// "/" ("" for the root), for lookups beneath a handle on the root.
std::optional<std::string> try_relative_in_vault(std::string_view rel);

// As try_resolve_in_vault; a refusal throws CommandError with
// "非法路径：" followed by `rel` exactly as given.
std::filesystem::path resolve_in_vault(const std::filesystem::path& root, std::string_view rel);

// The place `path` (below `root`) really names once symbolic links along it
// are followed, the link at its last component too when `follow_last`;
// dangling links are followed to where a create would land. nullopt when that
// place lies outside the real location of `root`, or on a link loop.
std::optional<std::filesystem::path> real_location_in_vault(const std::filesystem::path& root,
                                                            const std::filesystem::path& path,
                                                            bool follow_last);

// The text form of `path` (inside `root`) as the page sees it: relative to
// the root, "/" separators, invalid UTF-8 replaced. A path not below `root`
// is given whole. The root itself gives "".
std::string vault_relative(const std::filesystem::path& root, const std::filesystem::path& path);

// Turns user text into a safe file or folder name: the characters " * / : < >
// ? \ | and NUL become "-", Unicode white space is trimmed at both ends, then
// trailing "." characters are removed; "未命名" when nothing is left.
std::string sanitize_name(std::string_view text);

// `path` when nothing (file, folder or link, even a dangling one) exists
// there, else the first free sibling "stem N.ext" for N = 2..999
// ("Plan.md" -> "Plan 2.md", "Folder" -> "Folder 2"). nullopt when all 998
// variants are taken.
std::optional<std::filesystem::path> unique_path(const std::filesystem::path& path);

// "md", "canvas", "graph", "image" or "other", from the lower-cased ending of
// a file name.
std::string file_kind(std::string_view name);

// `text` (invalid UTF-8 replaced) without Unicode white space (the
// White_Space property, U+3000 included) at either end.
std::string trim_white_space(std::string_view text);

// Full Unicode lower-casing (invalid UTF-8 replaced first), used for kinds,
// name ordering and extension comparisons.
std::string lower_case(std::string_view text);

// The name split the way unique_path and the rename and copy commands see it:
// "a.tar.gz" -> {"a.tar", "gz"}; ".bashrc" -> {".bashrc", nullopt};
// "a." -> {"a", ""}.
struct StemAndExtension {
  std::string stem;
  std::optional<std::string> extension;
};
StemAndExtension split_extension(const std::string& file_name);

}  // namespace ondrix::vault
