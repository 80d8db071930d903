#pragma once
// One server-sent event stream (one browser tab): subscribes to the event bus
// for as long as it lives and hands queued events to the HTTP response. It
// holds no thread: the server takes what is queued when woken.
//
// A tab that reads slowly holds back the producers that wait for room (the
// console's output) through its backlog (app/event_flow.h), so nothing it is
// sent is lost.
//
// Events wait as `data:` lines; each take() ends what it hands out with a
// blank line, so everything queued meanwhile reaches the page as one message
// holding one event per line (a message per event costs the browser far more
// than the event itself).
// A tab that stays behind past its patience, or whose queue passes the hard
// limit anyway (events nobody paces), is dropped; the browser then connects
// anew.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/event_bus.h"
#include "app/event_flow.h"
#include "app/serve/http_server.h"

namespace ondrix::serve {

class EventStream : public BodyStream {
 public:
  struct Limits {
    size_t max_queued_bytes = 4 * 1024 * 1024;  // beyond this the client is dropped
    size_t high_water_bytes = 512 * 1024;       // beyond this, pacing producers wait
    // How long a tab may stay beyond the high-water mark before it counts as
    // stuck; the server's own write timeout is of the same order.
    std::chrono::milliseconds patience{10000};
  };

  EventStream(EventBus& bus, Limits limits);
  ~EventStream() override;  // unsubscribes

  bool take(std::string& piece) override;
  void on_ready(std::function<void()> wake) override;
  // Ends the stream: take() returns false from now on. Any thread.
  void close();

  // `data: {"event":NAME,"payload":…}` and a line feed: one line of a message.
  static std::string format(const Event& event);

 private:
  // Shared with the bus listener, which may still run briefly after the
  // stream is gone.
  struct Queue {
    std::mutex mutex;
    std::deque<std::string> pieces;
    size_t bytes = 0;
    EventBacklog backlog;
    bool overflowed = false;
    bool closed = false;
    std::function<void()> wake;  // called when the queue stops being empty, or ends
  };
  static void wake(Queue& queue, std::unique_lock<std::mutex>& lock);
  static void drop(Queue& queue, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<Queue> queue_;
  EventBus::Subscription subscription_;
};

}  // namespace ondrix::serve
