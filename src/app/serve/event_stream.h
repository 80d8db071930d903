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
// Console output is the flood among events: consecutive "console-output"
// lines of one run and stream travel as one event whose payload holds
// `lines` (an array) instead of `line`, and the page hands each line on as
// its own event. That keeps the bytes (and the browser's work per byte) to a
// quarter.
// A tab that stays behind past its patience, or whose queue passes the hard
// limit anyway (events nobody paces), is dropped; the browser then connects
// anew.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

  // Lines gathered into one event stop growing at about this many bytes, so
  // the page handles a batch within one short slice.
  static constexpr size_t kBatchBytes = 32 * 1024;

 private:
  // The run and stream of a console output batch.
  struct OpenBatch {
    int64_t id = 0;
    bool is_stderr = false;
  };
  // Shared with the bus listener, which may still run briefly after the
  // stream is gone.
  struct Queue {
    std::mutex mutex;
    std::deque<std::string> pieces;
    std::optional<OpenBatch> batch;  // the last piece's batch, open for more lines (its ending not yet written)
    size_t bytes = 0;
    EventBacklog backlog;
    bool overflowed = false;
    bool closed = false;
    std::function<void()> wake;  // called when the queue stops being empty, or ends
  };
  static void wake(Queue& queue, std::unique_lock<std::mutex>& lock);
  static void drop(Queue& queue, std::unique_lock<std::mutex>& lock);
  // An event made ready for the queue: its `data:` line, or for a console
  // line the line as JSON text and the run and stream it belongs to.
  struct Piece {
    std::string text;
    std::optional<OpenBatch> line_of;
  };
  static Piece make_piece(const Event& event);
  // Adds `piece` to the queue, into the open batch when it belongs there; the bytes added.
  static size_t enqueue(Queue& queue, Piece piece);
  static void close_batch(Queue& queue);

  std::shared_ptr<Queue> queue_;
  EventBus::Subscription subscription_;
};

}  // namespace ondrix::serve
