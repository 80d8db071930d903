#include "app/serve/event_stream.h"

#include "util/json.h"

namespace ondrix::serve {

EventStream::EventStream(EventBus& bus, Limits limits) : queue_(std::make_shared<Queue>()) {
  // The first piece tells the client the subscription is live.
  queue_->pieces.emplace_back(": connected\n\n");
  subscription_ = bus.subscribe([queue = queue_, limits](const Event& event) {
    std::string piece = format(event);
    std::unique_lock lock(queue->mutex);
    if (queue->closed || queue->overflowed) return;
    const bool stuck = queue->backlog.expired(EventBacklog::Clock::now());
    if (stuck || queue->bytes + piece.size() > limits.max_queued_bytes) return drop(*queue, lock);
    const bool was_empty = queue->pieces.empty();
    queue->bytes += piece.size();
    queue->pieces.push_back(std::move(piece));
    if (queue->bytes > limits.high_water_bytes) queue->backlog.raise(limits.patience);
    if (was_empty) wake(*queue, lock);
  });
}

EventStream::~EventStream() = default;

// The client stopped reading: give up on it and free the backlog.
void EventStream::drop(Queue& queue, std::unique_lock<std::mutex>& lock) {
  queue.overflowed = true;
  queue.pieces.clear();
  queue.bytes = 0;
  queue.backlog.lower();
  wake(queue, lock);
}

void EventStream::wake(Queue& queue, std::unique_lock<std::mutex>& lock) {
  auto wake = queue.wake;
  lock.unlock();
  if (wake) wake();
}

bool EventStream::take(std::string& piece) {
  std::lock_guard g(queue_->mutex);
  auto& q = *queue_;
  piece.clear();
  if (q.closed || q.overflowed) return false;
  if (q.pieces.empty()) return true;
  piece.reserve(q.bytes + 64);
  for (auto& p : q.pieces) piece += p;
  if (!piece.ends_with("\n\n")) piece += '\n';  // ends the message
  q.pieces.clear();
  q.bytes = 0;
  q.backlog.lower();
  return true;
}

void EventStream::on_ready(std::function<void()> wake) {
  std::unique_lock lock(queue_->mutex);
  queue_->wake = std::move(wake);
  const bool ready = !queue_->pieces.empty() || queue_->closed || queue_->overflowed;
  if (ready) EventStream::wake(*queue_, lock);
}

void EventStream::close() {
  std::unique_lock lock(queue_->mutex);
  if (queue_->closed) return;
  queue_->closed = true;
  queue_->backlog.lower();
  wake(*queue_, lock);
}

std::string EventStream::format(const Event& event) {
  Json message = Json::object();
  message["event"] = event.name;
  message["payload"] = event.payload;
  return "data: " + dump_compact(message) + "\n";
}

}  // namespace ondrix::serve
