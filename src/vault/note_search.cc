#include "vault/note_search.h"

#include <algorithm>
#include <cstring>

#include "vault/note_file.h"
#include "util/unicode_text.h"
#include "vault/note_text.h"

namespace ondrix::vault {

std::string normalize_query(std::string_view query) { return lower_full(trim_unicode(query)); }

std::vector<const NoteIndex*> search_note_names(const NoteMap& notes, std::string_view q) {
  struct Match {
    int score;
    const NoteIndex* note;
  };
  std::vector<Match> matches;
  std::string title, path, alias;
  for (const auto& [key, note] : notes) {
    title.clear();
    append_lower_full(note.title, title);
    path.clear();
    append_lower_full(note.path, path);
    bool found = title.find(q) != std::string::npos || path.find(q) != std::string::npos;
    bool alias_prefix = false;
    for (const auto& a : note.aliases) {
      alias.clear();
      append_lower_full(a, alias);
      if (alias.find(q) != std::string::npos) found = true;
      if (alias.starts_with(q)) alias_prefix = true;
    }
    if (!found) continue;
    const int score = title.starts_with(q) ? 0 : alias_prefix ? 1 : 2;
    matches.push_back(Match{score, &note});
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Match& a, const Match& b) { return a.score < b.score; });
  std::vector<const NoteIndex*> out;
  for (size_t i = 0; i < matches.size() && i < kMaxFileHits; ++i) out.push_back(matches[i].note);
  return out;
}

std::vector<ContentHit> search_note_contents(const std::filesystem::path& root, const NoteMap& notes,
                                             std::string_view q) {
  std::vector<ContentHit> hits;
  // A line never holds a line break, so such a query matches nothing.
  if (q.empty() || q.find('\n') != std::string_view::npos) return hits;
  std::string file = root.string();
  if (!file.empty() && file.back() != '/') file += '/';
  const size_t root_len = file.size();
  const bool ascii_query = is_ascii(q);
  std::string low;
  platform::ReadBuffer buffer;  // one for every note read
  for (const auto& [key, note] : notes) {
    file.resize(root_len);
    file += note.path;
    auto read = read_note_file(file.c_str(), kMaxSearchedNoteBytes, buffer);
    if (!read || read->size > kMaxSearchedNoteBytes) continue;
    const std::string_view text = read->bytes;
    const Utf8Scan scan = scan_utf8(text);
    if (!scan.valid) continue;
    // Lower-casing keeps every line break, and no mapping reaches across
    // one, so the lines of the lower-cased text are the lower-cased lines.
    // An ASCII query is found the same way in the text with only its ASCII
    // letters lower-cased, unless a character lower-cases into ASCII.
    if (ascii_query && !scan.lowers_into_ascii) {
      ascii_lower_into(text, low);
    } else {
      low.clear();
      append_lower_full(text, low);
    }

    size_t low_line_start = 0, line_no = 0;  // in `low`
    size_t orig_line_start = 0;               // the same line in `text`
    size_t from = 0;
    while (true) {
      const void* found = ::memmem(low.data() + from, low.size() - from, q.data(), q.size());
      if (!found) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - low.data());
      // Advance both texts to the line holding the hit.
      while (true) {
        size_t nl = low.find('\n', low_line_start);
        if (nl == std::string::npos || nl >= at) break;
        low_line_start = nl + 1;
        orig_line_start = text.find('\n', orig_line_start) + 1;
        ++line_no;
      }
      size_t orig_end = text.find('\n', orig_line_start);
      if (orig_end == std::string_view::npos) orig_end = text.size();
      std::string_view line = text.substr(orig_line_start, orig_end - orig_line_start);
      hits.push_back(ContentHit{&note, static_cast<uint32_t>(line_no + 1),
                                std::string(first_scalars(trim_unicode(line), kMaxHitChars))});
      if (hits.size() >= kMaxContentHits) return hits;
      size_t low_end = low.find('\n', at);
      if (low_end == std::string::npos) break;
      from = low_end + 1;
    }
  }
  return hits;
}

}  // namespace ondrix::vault
