/*
 * Turns page requests into calls on the AI client, stream jobs, command runner and session store.
 * Each handler decodes its arguments, checks what it needs and hands over; failures it detects
 * itself leave as CommandError or through args.fail. Settings are loaded afresh on each call that
 * uses them, and runs and sessions are tied to the root of the open vault. Streams and runs are
 * stopped by id through separate cancel and kill handlers.
 */
#include "ai/ai_commands.h"

#include "ai/complete.h"
#include "ai/provider.h"
#include "ai/runner.h"
#include "ai/sessions.h"
#include "ai/stream.h"
#include "app/command_error.h"
#include "config/settings.h"
#include "devtools/toolchain.h"
#include "util/decode_error.h"

namespace ondrix::ai {
namespace {

// The root is copied out inside the callback, so the result stays valid if the vault is closed
// afterwards. Throws when no vault is open.
std::string workspace_root(AppContext& app) {
  auto root = app.state.vault.with([](std::optional<VaultSession>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return v->root;
  });
  if (!root) throw CommandError(kWorkspaceNotOpen);
  return *root;
}

}  // namespace

// --- provider calls ---------------------------------------------------------

Json ai_chat_command(AppContext&, const Args& args) {
  const auto settings = config::load_settings();
  if (api_key_missing(settings)) throw CommandError(kMissingKey);
  const std::string prompt = limit_prompt(args.str("prompt"));
  // Failure comes in two forms: an exception, reported with a prefix, or a result that is not ok,
  // whose text is then the error message itself.
  AiResult result;
  try {
    result = ai_complete(settings, prompt, args.opt_str("system"));
  } catch (const std::exception& e) {
    throw CommandError(std::string("AI 线程异常：") + e.what());
  }
  if (!result.ok) throw CommandError(result.text);
  return result.text;
}

Json agent_chat_stream_command(AppContext& app, const Args& args) {
  std::vector<AgentMessage> messages;
  try {
    messages = args.raw("messages").get<std::vector<AgentMessage>>();
  } catch (const std::exception& e) {
    args.fail("messages", describe_decode_error(e));
  }
  // The key is checked before the job starts, so a missing one fails this call and no stream is
  // created.
  auto settings = config::load_settings();
  if (api_key_missing(settings)) throw CommandError(kMissingKey);
  return start_stream(app.events, std::move(settings), conversation_messages(Json(messages)),
                      args.str("system"));
}

Json agent_cancel_command(AppContext&, const Args& args) {
  cancel_stream(args.uint("id"));
  return nullptr;
}

// --- command runner ---------------------------------------------------------

Json agent_run_command(AppContext& app, const Args& args) {
  std::string command = args.str("command");
  // The screen runs before the vault lookup and before anything starts, so a refused command gets
  // its refusal even with no vault open.
  if (auto refusal = refusal_message(command)) throw CommandError(*refusal);
  std::string root = workspace_root(app);
  auto env = devtools::tool_environment(config::load_settings());
  return start_run(app.events, std::move(command), std::move(root), std::move(env));
}

Json agent_kill_command(AppContext&, const Args& args) {
  kill_run(args.uint("id"));
  return nullptr;
}

// --- sessions ---------------------------------------------------------------

Json agent_sessions_list_command(AppContext& app, const Args&) {
  return list_sessions(workspace_root(app));
}

Json agent_session_load_command(AppContext& app, const Args& args) {
  return load_session(workspace_root(app), args.str("id"));
}

Json agent_session_save_command(AppContext& app, const Args& args) {
  SessionDoc session;
  try {
    // Decoding into SessionDoc first means a malformed session is reported against its argument
    // before the store is touched.
    session = args.raw("session").get<SessionDoc>();
  } catch (const std::exception& e) {
    args.fail("session", describe_decode_error(e));
  }
  save_session(workspace_root(app), session);
  return nullptr;
}

Json agent_session_delete_command(AppContext& app, const Args& args) {
  delete_session(workspace_root(app), args.str("id"));
  return nullptr;
}

}  // namespace ondrix::ai
