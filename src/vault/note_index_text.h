#pragma once
// Opening a vault's note index together with the text of the answer that
// lists its notes, when that text is already at hand.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "vault/note_index.h"

namespace ondrix::vault {

struct NoteIndexWithText {
  NoteMap notes;
  // The notes as notes_json_text writes them; empty when it would have to
  // be written.
  std::vector<std::uint8_t> notes_text;
};

// As load_note_index. Once the cache file holds exactly the index (found so,
// or just written), its notes array is the answer text: it is read back
// instead of writing the same bytes again.
std::optional<NoteIndexWithText> load_note_index_with_text(const std::filesystem::path& root,
                                                           const std::filesystem::path& cache_file,
                                                           const ScanProgress& progress = {});

}  // namespace ondrix::vault
