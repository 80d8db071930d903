#pragma once
// The lean note list: what the page needs of every note to show the vault
// (explorer, completion, link resolution, tag panel) without the links,
// headings and block ids of the whole index.
#include <cstdint>
#include <vector>

#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"
#include "vault/note_index.h"

namespace ondrix::vault {

// The text of a compact JSON array with one object per note in path order:
// {"path", "title", "aliases", "tags", "mtime"}, the same values and key
// order as the full records.
std::vector<std::uint8_t> note_list_text(const NoteMap& notes);

Json get_note_list_command(AppContext& app, const Args& args);

}  // namespace ondrix::vault
