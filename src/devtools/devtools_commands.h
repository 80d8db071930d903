#pragma once
// Command handlers of the git, Maven and package tools. Each copies the
// workspace root, releases the vault lock and calls the plain functions of
// git.h, maven.h and packages.h.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::devtools {

Json git_status_command(AppContext& app, const Args& args);
Json git_diff_command(AppContext& app, const Args& args);
Json git_log_command(AppContext& app, const Args& args);
Json git_tags_command(AppContext& app, const Args& args);
Json git_day_commits_command(AppContext& app, const Args& args);

Json maven_dep_tree_command(AppContext& app, const Args& args);
Json maven_apply_exclusion_command(AppContext& app, const Args& args);

Json pkg_baselines_command(AppContext& app, const Args& args);
Json pkg_build_command(AppContext& app, const Args& args);
Json pkg_history_command(AppContext& app, const Args& args);

}  // namespace ondrix::devtools
