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
#include "ai/command_screen.h"
#include "app/event_bus.h"
#include "platform/process.h"

namespace ondrix::ai {

// Takes the next run id and starts the run's thread with `launch`; output and
// the exit arrive as events on `events`, which must outlive the run. `env` is
// added to the inherited environment. When the thread cannot start, the run
// ends at once with a "启动失败：" line and a "console-exit" with null.
uint32_t start_run(EventBus& events, std::string command, std::string root,
                   platform::EnvVars env, const ThreadLauncher& launch = launch_detached);

// Ends the run's whole process group (SIGTERM, then SIGKILL after a short
// grace) when the run is registered; otherwise nothing. A run stays
// registered while anything of its group lives, also after its shell ended.
// The run's own thread reports the shell's exit (128 + the signal number when
// the kill ended it).
void kill_run(uint64_t id);

// Kills every registered run, with whatever its shell left running.
void kill_all_runs();

}  // namespace ondrix::ai
