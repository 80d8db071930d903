/*
 * Keeps one process-wide table of backlog ids and deadlines, with an atomic count of its entries
 * for a check without locking. Raising a backlog adds an entry, lowering it removes the entry and
 * wakes the waiting producers, and these sleep until the latest deadline still in the table.
 */
#include "app/event_flow.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace ondrix {
namespace {

// Which transports are behind, and until when they are waited for.
struct Flow {
  std::mutex mutex;
  std::condition_variable room;
  std::map<uint64_t, EventBacklog::Clock::time_point> behind;  // backlog id -> deadline
  std::atomic<size_t> behind_count{0};                          // read without the lock
  std::atomic<uint64_t> next_id{1};
};

Flow& flow() {
  static Flow* f = new Flow;  // never destroyed: transports may outlive statics
  return *f;
}

}  // namespace

EventBacklog::EventBacklog() : id_(flow().next_id.fetch_add(1)) {}

EventBacklog::~EventBacklog() { lower(); }

void EventBacklog::raise(Clock::duration patience) {
  if (deadline_) return;
  deadline_ = Clock::now() + patience;
  Flow& f = flow();
  std::lock_guard g(f.mutex);
  f.behind[id_] = *deadline_;
  f.behind_count.store(f.behind.size(), std::memory_order_release);
}

void EventBacklog::lower() {
  if (!deadline_) return;
  deadline_.reset();
  Flow& f = flow();
  {
    std::lock_guard g(f.mutex);
    f.behind.erase(id_);
    f.behind_count.store(f.behind.size(), std::memory_order_release);
  }
  f.room.notify_all();
}

bool transports_behind() { return flow().behind_count.load(std::memory_order_acquire) != 0; }

void wait_for_transports() {
  Flow& f = flow();
  if (f.behind_count.load(std::memory_order_acquire) == 0) return;
  std::unique_lock lock(f.mutex);
  while (true) {
    const auto now = EventBacklog::Clock::now();
    auto latest = now;
    // Worked out again after each wake-up, because entries come and go meanwhile. With deadlines 3
    // s and 8 s ahead the wait lasts 8 s, or 3 s once the later entry is lowered; an expired entry
    // still in the table delays nobody.
    for (const auto& [id, deadline] : f.behind) latest = std::max(latest, deadline);
    if (latest <= now) return;
    f.room.wait_until(lock, latest);
  }
}

}  // namespace ondrix
