#pragma once
// Note search: by name (titles, paths and aliases of the index) and by
// content (the notes' current text on disk).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vault/note_index.h"

namespace ondrix::vault {

inline constexpr size_t kMaxFileHits = 50;
inline constexpr size_t kMaxContentHits = 300;
inline constexpr uint64_t kMaxSearchedNoteBytes = 2ull * 1024 * 1024;
inline constexpr size_t kMaxHitChars = 200;

// The query as both searches compare it: trimmed and lower-cased. An empty
// result means "answer nothing".
std::string normalize_query(std::string_view query);

// Notes whose lower-cased title, path or an alias contains `q` (normalized),
// those whose title begins with it first, then those with an alias beginning
// with it, then the rest; path order within each group; at most 50.
std::vector<const NoteIndex*> search_note_names(const NoteMap& notes, std::string_view q);

struct ContentHit {
  const NoteIndex* note;
  uint32_t line;     // 1-based
  std::string text;  // the line trimmed, cut to 200 characters
};

// Lines containing `q` (normalized) once lower-cased, read from the notes'
// files under `root` in path order; notes that cannot be read, are larger
// than 2 MiB or are not valid UTF-8 are skipped. Stops at 300 hits.
std::vector<ContentHit> search_note_contents(const std::filesystem::path& root, const NoteMap& notes,
                                             std::string_view q);

}  // namespace ondrix::vault
