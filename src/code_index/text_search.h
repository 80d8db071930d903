#pragma once
// Parallel full-text search over a list of files (the hot path of the code
// search commands). Runs without the vault lock: the caller copies the root
// and the file list first.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::code_index {

struct TextHit {
  std::string path;
  uint32_t line_no = 0;  // counted from 1
  std::string text;      // the line trimmed, at most 200 scalar values

  bool operator==(const TextHit&) const = default;
};

struct TextQuery {
  std::string text;  // already trimmed, not empty
  bool case_sensitive = false;
  size_t max_results = 500;
};

// The lines of the files at `root`/`rel_paths` that contain the query (after
// full lower-casing of line and query unless case-sensitive), sorted by path
// then line, at most `max_results`. One worker per logical processor; file i
// goes to worker i mod T; all stop once `max_results` lines were found, so
// which lines are found past that point depends on timing. File i is read
// no further than sizes[i] (the size the index recorded; all when `sizes` is
// shorter) and never beyond kMaxSymbolFileSize bytes. A failure in any
// worker (out of memory, say) is rethrown here once all workers ended.
std::vector<TextHit> search_text(const std::string& root, const std::vector<std::string>& rel_paths,
                                 const TextQuery& query, const std::vector<uint64_t>& sizes = {});

}  // namespace ondrix::code_index
