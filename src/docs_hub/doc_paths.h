#pragma once
// The vault path guard as the docs hub applies it to page-supplied paths.
#include <filesystem>
#include <string>

namespace ondrix::docs_hub {

// root joined with `rel`; refused with "非法路径：" + `rel` (CommandError)
// when `rel` is absolute or climbs out with "..", or when symbolic links
// carry it out of the vault (the link at the last component too when
// `follow_last`).
std::filesystem::path guarded_path(const std::filesystem::path& root, const std::string& rel,
                                   bool follow_last);

}  // namespace ondrix::docs_hub
