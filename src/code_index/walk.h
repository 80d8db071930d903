#pragma once
// The code files below a folder, found with the shared directory walk: no
// symbolic link is followed, excluded names are skipped at any depth, and
// entries that cannot be read are passed over.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "code_index/code_index.h"
#include "platform/dir_walk.h"

namespace ondrix::code_index {

struct WalkedFile {
  std::string rel;      // vault-relative text (invalid UTF-8 replaced)
  std::string raw_rel;  // the bytes on disk when they differ from `rel`, else empty
  std::optional<FileMeta> meta;  // empty when the metadata could not be read

  const std::string& disk_rel() const { return raw_rel.empty() ? rel : raw_rel; }
};

// The regular files below `folder` whose names pass the code-file filter, in
// no particular order. Relative paths are `rel_prefix` (empty, or a folder's
// raw relative path ending in "/") followed by the path below `folder`.
// `on_file` is called with the count so far after each file.
// The entry `e` of a walk below `folder` as walk_code_files lists it, its
// metadata not yet read; nullopt when it is not a regular file whose name
// passes the code-file filter.
std::optional<WalkedFile> code_file_of(const platform::WalkEntry& e, const std::string& rel_prefix);

std::vector<WalkedFile> walk_code_files(const std::filesystem::path& folder,
                                        const std::string& rel_prefix,
                                        const std::function<void(size_t)>& on_file = {});

}  // namespace ondrix::code_index
