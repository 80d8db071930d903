#pragma once
// Opening a vault's note index together with the text of the answer that
// lists its notes, when that text is already at hand.
#include <cstdint>
#include <filesystem>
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
  // The version of the cache file that holds exactly `notes`, when it does.
  std::optional<FileStamp> cache_stamp;
};

// As load_note_index. Once the cache file holds exactly the index (found so,
// or just written), its notes array is the answer text: it is read back
// instead of writing the same bytes again. `code_files` (when given)
// receives the code files met by the same walk (see walk_vault), for
// code_index::open_code_index.
std::optional<NoteIndexWithText> load_note_index_with_text(
    const std::filesystem::path& root, const std::filesystem::path& cache_file, const ScanProgress& progress = {},
    std::vector<code_index::WalkedFile>* code_files = nullptr);

// The text of the answer that lists `notes`, as a part of their cache file
// while it holds exactly them (NoteCatalog::cache_stamp); nullopt when it
// has to be written.
std::optional<FileText> cached_notes_text(const NoteCatalog& notes, const std::filesystem::path& cache_file);

}  // namespace ondrix::vault
