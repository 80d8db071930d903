#pragma once
// Command handlers of the docs hub: thin adapters from the page's arguments
// to the scan, state, operations, rules file and AI classification.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::docs_hub {

Json docs_scan_command(AppContext& app, const Args& args);
Json docs_update_settings_command(AppContext& app, const Args& args);
Json docs_set_mapping_command(AppContext& app, const Args& args);
Json docs_ignore_command(AppContext& app, const Args& args);
Json docs_unignore_command(AppContext& app, const Args& args);
Json docs_move_command(AppContext& app, const Args& args);
// What docs_move would do: {moved: [[old, new]], changed, skipped}, nothing moved.
Json docs_move_plan_command(AppContext& app, const Args& args);
Json docs_zip_command(AppContext& app, const Args& args);
Json docs_quick_op_command(AppContext& app, const Args& args);
Json docs_generate_agents_command(AppContext& app, const Args& args);
Json docs_ai_classify_command(AppContext& app, const Args& args);

}  // namespace ondrix::docs_hub
