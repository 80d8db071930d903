#pragma once
// Command handlers of the AI assistant and the agent: thin adapters from the
// page's arguments to the provider client, stream jobs, command runner and
// session store.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::ai {

Json ai_chat_command(AppContext& app, const Args& args);
Json agent_chat_stream_command(AppContext& app, const Args& args);
Json agent_cancel_command(AppContext& app, const Args& args);
Json agent_run_command(AppContext& app, const Args& args);
Json agent_kill_command(AppContext& app, const Args& args);
Json agent_sessions_list_command(AppContext& app, const Args& args);
Json agent_session_load_command(AppContext& app, const Args& args);
Json agent_session_save_command(AppContext& app, const Args& args);
Json agent_session_delete_command(AppContext& app, const Args& args);

}  // namespace ondrix::ai
