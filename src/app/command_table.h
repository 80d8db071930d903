#pragma once
// The table of every command the page can send: name, arguments in the order
// the handler declares them, execution mode and behaviour with no vault open.
#include <span>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix {

enum class Mode {
  Main,  // one at a time, in arrival order, on the command thread
  Task,  // on the task pool; may overlap with everything else
};

enum class NotOpen {
  Allowed,    // runs with or without an open vault
  Vault,      // rejects with "尚未打开知识库"
  Workspace,  // rejects with "尚未打开工作区"
  Empty,      // answers its empty result
};

using Handler = Json (*)(AppContext& app, const Args& args);

struct Command {
  const char* name;
  Mode mode;
  NotOpen not_open;
  std::vector<ArgSpec> args;
  Handler handler;                 // nullptr: not available in this build
  const char* empty_result = "";   // JSON text answered for NotOpen::Empty
};

std::span<const Command> all_commands();
const Command* find_command(std::string_view name);

}  // namespace ondrix
