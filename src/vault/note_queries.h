#pragma once
// Questions answered from the note index: link resolution, backlinks, the
// tag list and notes by tag. Resolution and backlinks use the catalog's
// lookup maps and give exactly what a scan of every note in path order
// would give.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/note_index.h"

namespace ondrix::vault {

struct ResolvedLink {
  std::string path;
  bool ambiguous = false;
};

// The note a link target names: a whole path from the root (when the target
// holds "/"), else the notes titled so (first in path order; ambiguous when
// several), else the notes with such an alias. Letter case is ignored (full
// Unicode lower-casing); "\" counts as "/"; a final ".md" is optional.
std::optional<ResolvedLink> resolve_target(const NoteCatalog& notes, std::string_view target);

// The lower-cased form resolution compares: trimmed, "\" turned into "/".
// Empty for a blank target.
std::string link_key(std::string_view target);
void append_link_key(std::string_view target, std::string& out);  // replaces `out`

struct BacklinkRef {
  const NoteIndex* source;
  const NoteLink* link;
};

// Every link of another note whose target resolves to `path`, by source in
// path order and by link in text order. The pointers stay valid until the
// catalog changes.
std::vector<BacklinkRef> find_backlinks(const NoteCatalog& notes, const std::string& path);

// The notes (in path order, each once) having a link whose target, in
// link_key form, is one of `keys`, wherever that link resolves; the
// renamed note itself included. The pointers stay valid until the catalog
// changes.
std::vector<const NoteIndex*> notes_linking_with(const NoteCatalog& notes, const std::vector<std::string>& keys);

struct TagCount {
  std::string tag;
  uint64_t count = 0;
};

// Every tag prefix ("a", "a/b", "a/b/c" for "a/b/c") with the number of notes
// yielding it, in byte order of the tag.
std::vector<TagCount> count_tags(const NoteMap& notes);

// The notes with a tag that, lower-cased, begins with the trimmed and
// lower-cased `tag`, in path order.
std::vector<const NoteIndex*> notes_with_tag(const NoteMap& notes, std::string_view tag);

}  // namespace ondrix::vault
