#include "vault/note_index.h"

namespace ondrix::vault {

std::optional<NoteMap> load_note_index(const std::filesystem::path& root,
                                       const std::filesystem::path& cache_file) {
  // Note parsing and its cache are not part of this build yet: a vault opens
  // with no notes.
  return NoteMap{};
}

Json notes_json(const NoteMap& notes) {
  Json out = Json::array();
  for (const auto& [path, note] : notes) out.push_back(note);
  return out;
}

}  // namespace ondrix::vault
