#pragma once
// Opening a vault's note index together with the text of the answer that
// lists its notes, when that text is already at hand.
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "code_index/walk.h"
#include "util/file_text_json.h"
#include "vault/note_index.h"

namespace ondrix::vault {

struct NoteIndexWithText {
  NoteMap notes;
  // The notes as notes_json_text writes them; empty when it would have to
  // be written.
  std::vector<std::uint8_t> notes_text;
  // The version of the cache file that holds exactly `notes`, when it does
  // (known once finish_cache_write() has returned).
  std::optional<FileStamp> cache_stamp;
  // A cache file written afresh from `notes_text` is written on another
  // thread while the caller goes on: `notes_text` may be read meanwhile but
  // not changed or moved before this has returned. Waits for the write and
  // fills `cache_stamp`. Leaving the scope waits too.
  void finish_cache_write();
  std::future<std::optional<FileStamp>> cache_written;  // valid while being written
};

// As load_note_index, with the answer text: the notes array of a cache file
// found to hold exactly the index, or else the text written once for both
// the answer and the new cache file (see finish_cache_write). `code_files` (when given)
// receives the code files met by the same walk (see walk_vault), for
// code_index::open_code_index.
// The index of the same vault held until now (kept current by its watcher)
// and the version of the cache file that held exactly it, if any.
struct PreviousIndex {
  NoteMap notes;
  std::optional<FileStamp> cache_stamp;
};

// `previous`, when given, stands in for the cache file: its records are
// checked against the notes on disk as the cache's would be. When they all
// hold and the cache file held exactly them, `notes_text` stays empty and
// `cache_stamp` names that file (the answer is read from it).
std::optional<NoteIndexWithText> load_note_index_with_text(
    const std::filesystem::path& root, const std::filesystem::path& cache_file, const ScanProgress& progress = {},
    std::vector<code_index::WalkedFile>* code_files = nullptr, PreviousIndex* previous = nullptr);

// The text of the answer that lists `notes`, as a part of their cache file
// while it holds exactly them (NoteCatalog::cache_stamp); nullopt when it
// has to be written.
std::optional<FileText> cached_notes_text(const NoteCatalog& notes, const std::filesystem::path& cache_file);

}  // namespace ondrix::vault
