#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "util/json.h"

namespace ondrix::vault {

// The parsed notes of a vault keyed by vault-relative path (byte order); each
// value is the note record as the page receives it.
using NoteMap = std::map<std::string, Json>;

// Builds the note index of `root` from its cache file and the disk.
// nullopt when the vault cannot be scanned.
std::optional<NoteMap> load_note_index(const std::filesystem::path& root,
                                       const std::filesystem::path& cache_file);

// The records of `notes` as a JSON array in path order.
Json notes_json(const NoteMap& notes);

}  // namespace ondrix::vault
