#pragma once
// The note parser: turns a note's bytes into the lists of its NoteIndex
// (aliases, tags, headings, wiki links and embeds, block ids) with six
// regular expressions compiled once per process. Pure text analysis.
#include <cstdint>
#include <string>
#include <string_view>

#include "vault/note_index.h"

namespace ondrix::vault {

// Notes larger than this are indexed with their path, title, size and time
// only.
inline constexpr uint64_t kMaxParsedNoteBytes = 8ull * 1024 * 1024;

// Fills aliases, tags, headings, links and block_ids of `note` from the
// file's bytes (any bytes: invalid UTF-8 is replaced, a leading byte-order
// mark removed). Safe to call from several threads at once.
void parse_note_text(std::string_view bytes, NoteIndex& note);

// The file stem of a vault-relative path: the last component without its
// final extension; the path itself when there is no stem.
std::string note_title(std::string_view path);

// The heading lines of `body` as (level, trimmed text, line within body),
// through the pattern as written or, when a line could make it backtrack
// for long, through an equivalent linear pattern. Exposed for tests.
enum class HeadingMatcher { automatic, as_written, linear };
std::vector<Heading> find_headings(std::string_view body, HeadingMatcher matcher = HeadingMatcher::automatic);

}  // namespace ondrix::vault
