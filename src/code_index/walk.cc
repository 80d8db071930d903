/*
 * Lists the code files below a folder: walk_dir calls back for each entry, code_file_of filters it
 * and builds its path, and walk_code_files adds the metadata and reports the growing count.
 */
#include "code_index/walk.h"

#include "code_index/code_files.h"
#include "util/unicode_text.h"
#include "platform/dir_walk.h"
#include "util/utf8.h"

namespace ondrix::code_index {

std::optional<WalkedFile> code_file_of(const platform::WalkEntry& e, const std::string& rel_prefix) {
  if (e.kind != platform::EntryKind::file) return std::nullopt;
  const bool valid = is_valid_utf8(e.name);
  if (!(valid ? is_code_file(e.name) : is_code_file(sanitize_utf8(e.name)))) return std::nullopt;
  WalkedFile f;
  f.rel = rel_prefix;
  f.rel.append(e.rel);
  // Either half can spoil the joined path; its exact bytes then go to raw_rel, so that disk_rel()
  // still names the file on disk.
  if (!valid || !is_valid_utf8(rel_prefix)) {
    f.raw_rel = std::move(f.rel);
    f.rel = sanitize_utf8(f.raw_rel);
  }
  return f;
}

std::vector<WalkedFile> walk_code_files(const std::filesystem::path& folder,
                                        const std::string& rel_prefix,
                                        const std::function<void(size_t)>& on_file) {
  std::vector<WalkedFile> found;
  platform::walk_dir(folder, [&](const platform::WalkEntry& e) {
    if (is_excluded_name(e.name)) return false;
    // Only a folder returns true, which lets the walk go into it.
    if (e.kind != platform::EntryKind::file) return e.kind == platform::EntryKind::folder;
    auto f = code_file_of(e, rel_prefix);
    if (!f) return false;
    // A file whose metadata cannot be read is still listed, with `meta` empty.
    if (auto info = platform::entry_info(e)) f->meta = meta_of(*info);
    found.push_back(std::move(*f));
    if (on_file) on_file(found.size());
    return false;
  });
  return found;
}

}  // namespace ondrix::code_index
