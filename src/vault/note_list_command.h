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

// The text of the list in a compact layout, about 40 % of the same fields as
// objects, so a large vault's list is written, sent and parsed sooner:
//
//   {"fields":["folder","name","mtime","title","tags","aliases"],
//    "folders":[...], "tags":[...], "notes":[[0,"a.md",1700000000],...]}
//
// One row per note in path order, its items in the order of "fields": the
// index of its folder in "folders" ("" for the vault root), the file name,
// mtime, the title or null when it is the one the path gives (note_title),
// the indexes of its tags in "tags", its aliases. Items at the end that are
// null or empty are left out.
std::vector<std::uint8_t> note_list_text(const NoteMap& notes);

Json get_note_list_command(AppContext& app, const Args& args);

}  // namespace ondrix::vault
