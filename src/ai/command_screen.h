#pragma once
// The screen in front of the agent's command runner: a fixed table of
// dangerous patterns, matched on the lower-cased command with its white space
// made single, plus the same intents in their other spellings (flags in any
// order or grouping, long options, `find -delete`).
#include <optional>
#include <string>
#include <string_view>

namespace ondrix::ai {

// "已拦截危险命令（label）：command" for the first table row the command
// matches; nullopt when the command may run.
std::optional<std::string> refusal_message(std::string_view command);

}  // namespace ondrix::ai
