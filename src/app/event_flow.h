#pragma once
// Flow control between producers of many events (a command's console output)
// and the transports that carry events to pages. A transport whose queue has
// grown past what it wants to hold raises its backlog and lowers it once it
// has caught up; producers that can wait call wait_for_transports() before
// each event, so a slow page slows the producer down instead of events piling
// up. A raise carries a deadline: a transport still behind then counts as
// stuck and must give up on its client by its own rules (drop it), because
// producers stop waiting for it. One flow for the process, like its one bus.
#include <chrono>
#include <cstdint>
#include <optional>

namespace ondrix {

class EventBacklog {
 public:
  using Clock = std::chrono::steady_clock;

  EventBacklog();
  EventBacklog(const EventBacklog&) = delete;
  EventBacklog& operator=(const EventBacklog&) = delete;
  ~EventBacklog();  // lowers

  // Not thread-safe: the transport calls these under its own lock.
  // Behind from now on, for at most `patience`; raising again while raised
  // keeps the first deadline.
  void raise(Clock::duration patience);
  void lower();
  // Raised and past its deadline.
  bool expired(Clock::time_point now) const { return deadline_ && now >= *deadline_; }

 private:
  const uint64_t id_;
  std::optional<Clock::time_point> deadline_;
};

// Whether any transport is behind; cheap enough to ask before every event.
bool transports_behind();

// For producers that can wait (never a transport's own thread): returns at
// once unless a transport is behind, else when every one has caught up or
// reached its deadline.
void wait_for_transports();

}  // namespace ondrix
