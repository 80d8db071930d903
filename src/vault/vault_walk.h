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

// Called for each note with its key and, when read, its metadata (nullopt
// when it could not be read or was not asked for).
using NoteVisit =
    std::function<void(const platform::WalkEntry& entry, std::string key, std::optional<platform::FileInfo> info)>;

// Walks `root` as the note walk does (skipped names pruned, links not
// followed) and calls `on_note` for every markdown note, its metadata read
// when `with_info` is set. When `code` is given, the folders only the code
// walk enters are entered too, and `code` receives what
// code_index::walk_code_files(root, "") would list, each file's metadata
// read by the same look that serves the note. Returns false when the root
// cannot be opened as a folder.
bool walk_vault(const std::filesystem::path& root, bool with_info, const NoteVisit& on_note,
                std::vector<code_index::WalkedFile>* code = nullptr);

}  // namespace ondrix::vault
