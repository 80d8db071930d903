#include "app/serve/event_stream.h"

#include "util/json.h"

namespace ondrix::serve {

EventStream::EventStream(EventBus& bus, Limits limits)
    : limits_(limits), queue_(std::make_shared<Queue>()) {
  // The first piece tells the client the subscription is live.
  queue_->pieces.emplace_back(": connected\n\n");
  const size_t max_bytes = limits_.max_queued_bytes;
  subscription_ = bus.subscribe([queue = queue_, max_bytes](const Event& event) {
    std::string piece = format(event);
    std::lock_guard g(queue->mutex);
    if (queue->closed || queue->overflowed) return;
    if (queue->bytes + piece.size() > max_bytes) {
      // The client stopped reading: give up on it and free the backlog.
      queue->overflowed = true;
      queue->pieces.clear();
      queue->bytes = 0;
    } else {
      queue->bytes += piece.size();
      queue->pieces.push_back(std::move(piece));
    }
    queue->ready.notify_one();
  });
}

EventStream::~EventStream() = default;

bool EventStream::next(std::string& piece) {
  std::unique_lock lock(queue_->mutex);
  auto& q = *queue_;
  q.ready.wait_for(lock, limits_.heartbeat, [&] { return !q.pieces.empty() || q.closed || q.overflowed; });
  if (q.closed || q.overflowed) return false;
  if (q.pieces.empty()) {
    piece = ": ping\n\n";
    return true;
  }
  piece.clear();
  for (auto& p : q.pieces) piece += p;
  q.pieces.clear();
  q.bytes = 0;
  return true;
}

void EventStream::close() {
  std::lock_guard g(queue_->mutex);
  queue_->closed = true;
  queue_->ready.notify_all();
}

std::string EventStream::format(const Event& event) {
  Json message = Json::object();
  message["event"] = event.name;
  message["payload"] = event.payload;
  return "data: " + dump_compact(message) + "\n\n";
}

}  // namespace ondrix::serve
