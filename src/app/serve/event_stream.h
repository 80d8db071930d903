#pragma once
// One server-sent event stream (one browser tab): subscribes to the event bus
// for as long as it lives and hands queued events to the HTTP response.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/event_bus.h"
#include "app/serve/http_server.h"

namespace ondrix::serve {

class EventStream : public BodyStream {
 public:
  struct Limits {
    std::chrono::milliseconds heartbeat{15000};  // a ": ping" comment after this much silence
    size_t max_queued_bytes = 4 * 1024 * 1024;   // beyond this the client is dropped
  };

  EventStream(EventBus& bus, Limits limits);
  ~EventStream() override;  // unsubscribes

  bool next(std::string& piece) override;
  // Ends the stream: next() returns false from now on. Any thread.
  void close();

  // `data: {"event":NAME,"payload":…}` followed by a blank line.
  static std::string format(const Event& event);

 private:
  // Shared with the bus listener, which may still run briefly after the
  // stream is gone.
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> pieces;
    size_t bytes = 0;
    bool overflowed = false;
    bool closed = false;
  };

  Limits limits_;
  std::shared_ptr<Queue> queue_;
  EventBus::Subscription subscription_;
};

}  // namespace ondrix::serve
