#pragma once
// Command handlers of the code search: symbol search, a file's symbols, file
// search and full-text search over the open workspace's code index.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::code_index {

Json code_symbol_search_command(AppContext& app, const Args& args);
Json code_file_symbols_command(AppContext& app, const Args& args);
Json code_file_search_command(AppContext& app, const Args& args);
// Runs without a vault check by the dispatcher: a blank query answers []
// before the workspace is looked at.
Json code_text_search_command(AppContext& app, const Args& args);

}  // namespace ondrix::code_index
