#pragma once
// Turns a stream of "files examined so far" counts into at most one event per
// interval, so a long scan can be shown without flooding the page.
#include <chrono>
#include <string>

#include "app/event_bus.h"

namespace ondrix {

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressThrottle(EventBus& events, std::string event, std::string phase,
                   Clock::duration interval = std::chrono::milliseconds(100))
      : events_(events), event_(std::move(event)), phase_(std::move(phase)), interval_(interval),
        next_(Clock::now() + interval) {}

  // Cheap enough to call once per file.
  void operator()(size_t done) {
    const auto now = Clock::now();
    if (now < next_) return;
    next_ = now + interval_;
    events_.emit(event_, {{"phase", phase_}, {"done", done}});
  }

 private:
  EventBus& events_;
  std::string event_;
  std::string phase_;
  Clock::duration interval_;
  Clock::time_point next_;
};

}  // namespace ondrix
