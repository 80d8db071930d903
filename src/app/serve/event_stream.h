#pragma once
// One server-sent event stream (one browser tab): subscribes to the event bus
// for as long as it lives and hands queued events to the HTTP response. It
// holds no thread: the server takes what is queued when woken.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/event_bus.h"
#include "app/serve/http_server.h"

namespace ondrix::serve {

class EventStream : public BodyStream {
 public:
  struct Limits {
    size_t max_queued_bytes = 4 * 1024 * 1024;  // beyond this the client is dropped
  };

  EventStream(EventBus& bus, Limits limits);
  ~EventStream() override;  // unsubscribes

  bool take(std::string& piece) override;
  void on_ready(std::function<void()> wake) override;
  // Ends the stream: take() returns false from now on. Any thread.
  void close();

  // `data: {"event":NAME,"payload":…}` followed by a blank line.
  static std::string format(const Event& event);

 private:
  // Shared with the bus listener, which may still run briefly after the
  // stream is gone.
  struct Queue {
    std::mutex mutex;
    std::deque<std::string> pieces;
    size_t bytes = 0;
    bool overflowed = false;
    bool closed = false;
    std::function<void()> wake;  // called when the queue stops being empty, or ends
  };
  static void wake(Queue& queue, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<Queue> queue_;
  EventBus::Subscription subscription_;
};

}  // namespace ondrix::serve
