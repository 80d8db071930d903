#pragma once
// Opening a vault's note index together with what answers with its notes:
// the cache file's notes array whenever that file holds exactly the index,
// sent from the file rather than written again.
#include <filesystem>
#include <optional>
#include <vector>

#include "code_index/walk.h"
#include "util/file_text_json.h"
#include "vault/note_index.h"

namespace ondrix::vault {

struct LoadedNotes {
  NoteMap notes;
  // The version of the cache file when it holds exactly `notes`
  // (NoteCatalog::set_cache_stamp).
  std::optional<FileStamp> cache_stamp;
};

// As load_note_index, with the version of the cache file left holding the
// index (read unchanged, or written afresh). `code_files` (when given)
// receives the code files met by the same walk (see walk_vault), for
// code_index::open_code_index.
//
// `previous`, when given, stands in for the cache file: its records are
// checked against the notes on disk as the cache's would be, and when they
// all hold, a cache file that held exactly them is left as it is.
struct PreviousIndex {
  // The index of the same vault held until now (kept current by its watcher)
  NoteMap notes;
  // and the version of the cache file that held exactly it, if any.
  std::optional<FileStamp> cache_stamp;
};
std::optional<LoadedNotes> load_note_index_with_stamp(const std::filesystem::path& root,
                                                      const std::filesystem::path& cache_file,
                                                      const ScanProgress& progress = {},
                                                      std::vector<code_index::WalkedFile>* code_files = nullptr,
                                                      PreviousIndex* previous = nullptr);

// The text of the answer that lists `notes`, as a part of their cache file
// while it holds exactly them (NoteCatalog::cache_stamp); nullopt when it
// has to be written.
std::optional<FileText> cached_notes_text(const NoteCatalog& notes, const std::filesystem::path& cache_file);

// The value that lists `notes` in an answer: the cached text when there is
// one, else written from the records.
Json notes_answer(const NoteCatalog& notes, const std::filesystem::path& cache_file);

}  // namespace ondrix::vault
