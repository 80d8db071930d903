#pragma once
// Command handlers for links that follow renames and links to code: thin
// frames around link_renames.h and code_index/code_link.h under the vault
// lock.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::vault {

// {new_path, changed: [{path, links}], skipped: [{path, reason}]}
Json rename_with_links_command(AppContext& app, const Args& args);
Json rename_heading_command(AppContext& app, const Args& args);
// {path, line, kind, name} or null; a target that resolves to a note gives null.
Json resolve_code_link_command(AppContext& app, const Args& args);

}  // namespace ondrix::vault
