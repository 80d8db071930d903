/*
 * Runs work on detached threads and counts the unfinished ones under one mutex. Each change of the
 * count wakes the waiters, who return once it is zero or their time is up. Shutdown cancels
 * streams and kills runs first, then waits.
 */
#include "ai/background.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ai/runner.h"
#include "ai/stream.h"

namespace ondrix::ai {
namespace {

struct ThreadCount {
  std::mutex mutex;
  std::condition_variable changed;
  int live = 0;
};

ThreadCount& counter() {
  static ThreadCount* c = new ThreadCount;  // never destroyed: threads may outlive statics
  return *c;
}

void add(int delta) {
  auto& c = counter();
  std::lock_guard lock(c.mutex);
  c.live += delta;
  c.changed.notify_all();
}

}  // namespace

void launch_detached(std::function<void()> work) {
  // Counted before the thread exists, so a waiter cannot see zero between launch and first
  // instruction; a failed start takes it back.
  add(1);
  try {
    std::thread([work = std::move(work)] {
      struct Leave {
        ~Leave() { add(-1); }
      } leave;
      work();
    }).detach();
  } catch (...) {
    add(-1);
    throw;
  }
}

int background_thread_count() {
  auto& c = counter();
  std::lock_guard lock(c.mutex);
  return c.live;
}

bool wait_for_background_threads(std::chrono::milliseconds wait) {
  auto& c = counter();
  std::unique_lock lock(c.mutex);
  return c.changed.wait_for(lock, wait, [&] { return c.live == 0; });
}

bool stop_agent_work(std::chrono::milliseconds wait) {
  cancel_all_streams();
  kill_all_runs();
  return wait_for_background_threads(wait);
}

}  // namespace ondrix::ai
