#pragma once
// Back end -> page events. Every listener receives every event; listeners run
// on the emitting thread and must only queue the event for their transport.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/json.h"

namespace ondrix {

struct Event {
  std::string name;  // "vault-changed", "agent-delta", …
  Json payload;
};

class EventBus {
 public:
  using Listener = std::function<void(const Event&)>;

  // Removes its listener when destroyed.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription();

   private:
    friend class EventBus;
    Subscription(EventBus* bus, std::shared_ptr<Listener> l) : bus_(bus), listener_(std::move(l)) {}
    EventBus* bus_ = nullptr;
    std::shared_ptr<Listener> listener_;
  };

  [[nodiscard]] Subscription subscribe(Listener listener);
  void emit(const std::string& name, Json payload);

 private:
  void remove(const std::shared_ptr<Listener>& l);
  std::mutex mutex_;
  std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace ondrix
