/*
 * Feeds two indexes from a single directory walk. For each entry the callback decides separately
 * whether the note side and the code side want it, enters a folder if either does, and remembers
 * folders wanted by one side so that the other ignores what lies below. A wanted file goes into
 * the code list, to the note visitor, or both, sharing one metadata read or leaving it to the
 * visitor.
 */
#include "vault/vault_walk.h"

#include <unordered_set>

#include "code_index/code_files.h"
#include "util/utf8.h"
#include "vault/note_index.h"

namespace ondrix::vault {
namespace {

bool has_md_extension(std::string_view name) {
  // Requires a character before the extension, so a file named just ".md" does not count.
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 3);
  return ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

// Folders entered for one of the two walks only, by relative path: what is
// below them belongs to the other walk alone. Usually empty.
class OneSided {
 public:
  // Looking at the direct parent is enough: a subfolder entered below a one-sided folder is added
  // as well, so the exclusion passes down level by level.
  bool holds_parent_of(std::string_view rel) {
    if (folders_.empty()) return false;
    const size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos) return false;
    // Reusing one string avoids an allocation for most lookups; it makes the method unsuitable for
    // concurrent calls.
    scratch_.assign(rel.substr(0, slash));
    return folders_.contains(scratch_);
  }
  void add(std::string_view rel) { folders_.emplace(rel); }

 private:
  std::unordered_set<std::string> folders_;
  std::string scratch_;
};

}  // namespace

std::string note_key(std::string_view rel) {
  std::string key = is_valid_utf8(rel) ? std::string(rel) : sanitize_utf8(rel);
  for (char& c : key)
    if (c == '\\') c = '/';
  return key;
}

bool walk_vault(const std::filesystem::path& root, bool with_info, const NoteVisit& on_note,
                std::vector<code_index::WalkedFile>* code) {
  OneSided code_only, notes_only;
  return platform::walk_dir(root, [&](const platform::WalkEntry& e) {
    const bool note_side = !is_skipped_note_name(e.name) && !code_only.holds_parent_of(e.rel);
    const bool code_side = code && !code_index::is_excluded_name(e.name) && !notes_only.holds_parent_of(e.rel);
    // For a folder, false keeps the walk from entering it.
    if (!note_side && !code_side) return false;
    if (e.kind == platform::EntryKind::folder) {
      if (!note_side) code_only.add(e.rel);
      if (code && !code_side) notes_only.add(e.rel);
      return true;
    }
    const bool note = note_side && e.kind == platform::EntryKind::file && has_md_extension(e.name);
    std::optional<code_index::WalkedFile> code_file;
    if (code_side && e.kind == platform::EntryKind::file) code_file = code_index::code_file_of(e, "");
    NoteSource source;
    // This can come back null; the note is then visited without metadata, and a code entry for the
    // same file has its own read below.
    if (note && !with_info) source.folder = platform::keep_folder(e);
    std::optional<platform::FileInfo> info;
    // Read here when the note asked for it, or when a code file has no kept folder and so no
    // visitor to fill in its `meta` later.
    if ((code_file && !source.folder) || (note && with_info)) info = platform::entry_info(e);
    if (code_file) {
      if (info) code_file->meta = code_index::meta_of(*info);
      // The size before push_back is the index the entry is about to get. An index stays valid
      // while the growing vector reallocates, where a pointer would not.
      if (source.folder) source.code_slot = code->size();
      code->push_back(std::move(*code_file));
    }
    if (note) on_note(e, note_key(e.rel), info, std::move(source));
    return true;
  });
}

}  // namespace ondrix::vault
