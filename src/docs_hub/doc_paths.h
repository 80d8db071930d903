#pragma once
// The vault path guard as the docs hub applies it to page-supplied paths.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ondrix::docs_hub {

// root joined with `rel`; refused with "非法路径：" + `rel` (CommandError)
// when `rel` is absolute or climbs out with "..", or when symbolic links
// carry it out of the vault (the link at the last component too when
// `follow_last`).
std::filesystem::path guarded_path(const std::filesystem::path& root, const std::string& rel,
                                   bool follow_last);

// As read_prefix (docs_hub/doc_text.h) for the vault path `rel`, resolved
// beneath the root in one step: a folder on the way swapped for an outward
// link after guarded_path looked at it is refused, never read through.
std::optional<std::string> read_doc_prefix(const std::filesystem::path& root, const std::string& rel,
                                           size_t max_bytes, std::string* error = nullptr,
                                           bool* truncated = nullptr);

}  // namespace ondrix::docs_hub
