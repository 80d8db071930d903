#pragma once
// The agent's command runner: screens a command against a fixed table of
// dangerous patterns, runs it through "/bin/sh -c" in the workspace root in a
// process group of its own, streams every output line as "console-output" and
// ends each accepted run with exactly one "console-exit". A run can be killed
// with all its descendants.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/background.h"
#include "app/event_bus.h"
#include "platform/process.h"

namespace ondrix::ai {

// "已拦截危险命令（label）：command" for the first dangerous pattern found in
// the fully lower-cased command; nullopt when the command may run.
std::optional<std::string> refusal_message(std::string_view command);

// Takes the next run id and starts the run's thread with `launch`; output and
// the exit arrive as events on `events`, which must outlive the run. `env` is
// added to the inherited environment. When the thread cannot start, the run
// ends at once with a "启动失败：" line and a "console-exit" with null.
uint32_t start_run(EventBus& events, std::string command, std::string root,
                   platform::EnvVars env, const ThreadLauncher& launch = launch_detached);

// Ends the run's whole process group (SIGTERM, then SIGKILL after a short
// grace) when the run is registered; otherwise nothing. The run's own thread
// then reports the exit (128 + the signal number).
void kill_run(uint64_t id);

// Kills every registered run.
void kill_all_runs();

}  // namespace ondrix::ai
