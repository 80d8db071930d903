/*
 * Batches events under one mutex: an event goes out at once when no batch is in flight, otherwise
 * it waits in pending_ until ran() sends what has gathered since. Both senders take the batch
 * under the lock but call send_ unlocked, so a host that answers straight into ran() or close()
 * cannot deadlock. A failed send closes the queue for good.
 */
#include "app/window/page_events.h"

#include <iostream>

#include "util/json.h"

namespace ondrix::window {

std::shared_ptr<PageEvents> PageEvents::start(EventBus& bus, Limits limits, Send send) {
  auto events = std::make_shared<PageEvents>(limits, std::move(send));
  // The object owns this subscription, so a strong pointer here would form a cycle and it would
  // never be destroyed.
  events->subscription_ = bus.subscribe([weak = std::weak_ptr<PageEvents>(events)](const Event& e) {
    if (auto self = weak.lock()) self->push(e);
  });
  return events;
}

std::string PageEvents::script(const Event& event) {
  return "window.__ondrix&&window.__ondrix.event(" + dump_compact(Json(event.name)) + "," +
         dump_compact(event.payload) + ");";
}

void PageEvents::push(const Event& event) {
  std::string text = script(event);
  std::unique_lock lock(mutex_);
  if (closed_) return;
  if (pending_.size() + text.size() > limits_.max_bytes) {
    if (dropped_++ == 0) std::cerr << "ondrix: the page has not taken events for a while; dropping them\n";
    return;
  }
  pending_ += text;
  if (pending_.size() > limits_.high_water_bytes) backlog_.raise(limits_.patience);
  if (in_flight_) return;
  std::string batch = take_batch();
  lock.unlock();
  if (!send_(std::move(batch))) close();
}

void PageEvents::ran() {
  std::unique_lock lock(mutex_);
  in_flight_ = false;
  if (closed_ || pending_.empty()) return;
  std::string batch = take_batch();
  lock.unlock();
  if (!send_(std::move(batch))) close();
}

std::string PageEvents::take_batch() {
  in_flight_ = true;
  backlog_.lower();
  return std::exchange(pending_, {});
}

void PageEvents::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
  backlog_.lower();
}

size_t PageEvents::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace ondrix::window
