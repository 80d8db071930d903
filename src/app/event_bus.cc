/*
 * Keeps a mutex-guarded list of shared listeners: subscribing appends one, and the returned
 * subscription takes it out again by pointer identity when destroyed.
 */
#include "app/event_bus.h"

#include <algorithm>

namespace ondrix {

EventBus::Subscription::~Subscription() {
  if (bus_ && listener_) bus_->remove(listener_);
}

EventBus::Subscription EventBus::subscribe(Listener listener) {
  auto l = std::make_shared<Listener>(std::move(listener));
  std::lock_guard g(mutex_);
  listeners_.push_back(l);
  return Subscription(this, l);
}

void EventBus::emit(const std::string& name, Json payload) {
  // Calling from a copy leaves the mutex free, so a listener may itself subscribe or emit without
  // deadlock.
  std::vector<std::shared_ptr<Listener>> snapshot;
  {
    std::lock_guard g(mutex_);
    snapshot = listeners_;
  }
  const Event event{name, std::move(payload)};
  for (auto& l : snapshot) (*l)(event);
}

void EventBus::remove(const std::shared_ptr<Listener>& l) {
  std::lock_guard g(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

}  // namespace ondrix
