#pragma once
// Command handlers of the note index and note search (thin: they lock the
// open vault, call the index or search and shape the JSON answer).
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::vault {

Json get_all_notes_command(AppContext& app, const Args& args);
Json rebuild_index_command(AppContext& app, const Args& args);
Json get_tags_command(AppContext& app, const Args& args);
Json search_by_tag_command(AppContext& app, const Args& args);
Json get_backlinks_command(AppContext& app, const Args& args);
Json resolve_link_command(AppContext& app, const Args& args);
Json search_files_command(AppContext& app, const Args& args);
Json search_content_command(AppContext& app, const Args& args);

}  // namespace ondrix::vault
