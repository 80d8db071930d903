#pragma once
// The operating-system threads of streamed replies and command runs: started
// detached, counted while they live, so an orderly shutdown can stop the work
// and wait for them before the event bus they report to goes away.
#include <chrono>
#include <functional>

namespace ondrix::ai {

// Starts `work` on a new thread; throws std::system_error when no thread can
// be started. Tests pass a launcher that fails on purpose.
using ThreadLauncher = std::function<void(std::function<void()> work)>;

// The default launcher: a detached thread that is counted while it runs.
void launch_detached(std::function<void()> work);

// Number of counted threads still running.
int background_thread_count();

// Cancels every stream job and kills every running command, then waits up to
// `wait` for all counted threads to end. True when they all ended.
bool stop_agent_work(std::chrono::milliseconds wait);

// Waits up to `wait` for all counted threads to end (without stopping them).
bool wait_for_background_threads(std::chrono::milliseconds wait);

}  // namespace ondrix::ai
