#pragma once
// One walk over a vault for both of its indexes: each folder is listed once
// and each file examined at most once, whether it is a note, a code file or
// both (a markdown file is both).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_index/walk.h"
#include "platform/dir_walk.h"

namespace ondrix::vault {

// The key of a note: its path below the root as text, invalid sequences
// replaced and "\" turned into "/" (what vault_relative gives for it).
std::string note_key(std::string_view rel);

inline constexpr size_t kNoCodeSlot = static_cast<size_t>(-1);

// Where a note's metadata is to come from when the walk did not read it.
struct NoteSource {
  // The folder holding the note, kept open so that the note can be opened by
  // its name alone and its metadata read from the open file; null when no
  // handle was to spare (the note is then opened by its path).
  platform::KeptFolder folder;
  // With `folder`, for a note that is a code file as well: its place in the
  // code list, whose `meta` the visitor fills in once the walk is over (the
  // list grows until then); kNoCodeSlot otherwise.
  size_t code_slot = kNoCodeSlot;
};

// Called for each note with its key and, when read, its metadata (nullopt
// when it could not be read or was not asked for).
using NoteVisit = std::function<void(const platform::WalkEntry& entry, std::string key,
                                     std::optional<platform::FileInfo> info, NoteSource source)>;

// Walks `root` as the note walk does (skipped names pruned, links not
// followed) and calls `on_note` for every markdown note, its metadata read
// when `with_info` is set. Without `with_info` the note is to be read whole
// by the visitor, so the walk keeps its folder open and leaves its metadata
// to that read (see NoteSource). When `code` is given, the folders only the
// code walk enters are entered too, and `code` receives what
// code_index::walk_code_files(root, "") would list, each file's metadata
// read by the same look that serves the note (or left to the visitor).
// Returns false when the root cannot be opened as a folder.
bool walk_vault(const std::filesystem::path& root, bool with_info, const NoteVisit& on_note,
                std::vector<code_index::WalkedFile>* code = nullptr);

}  // namespace ondrix::vault
