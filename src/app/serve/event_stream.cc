/*
 * Turns bus events into text on the emitting thread and lets the HTTP session collect it through
 * take(). Both sides share one queue under its mutex: the listener appends and wakes the session
 * if the queue was empty, while take() empties the whole queue and lowers the backlog. Consecutive
 * console lines grow the last piece, which stays unfinished until a different piece or take()
 * closes it.
 */
#include "app/serve/event_stream.h"

#include "util/json.h"

namespace ondrix::serve {

namespace {

constexpr std::string_view kConsoleOutput = "console-output";
constexpr std::string_view kBatchEnd = "]}}\n";

// The id, line and stream of a console output event; nullopt for any other.
struct ConsoleLine {
  int64_t id;
  const std::string* line;
  bool is_stderr;
};
// The result points into the event's payload and must not outlive it. A missing or mistyped field
// gives nullopt, and the event is then sent in the ordinary format.
std::optional<ConsoleLine> console_line(const Event& event) {
  if (event.name != kConsoleOutput || !event.payload.is_object()) return std::nullopt;
  const auto id = event.payload.find("id");
  const auto line = event.payload.find("line");
  const auto is_stderr = event.payload.find("stderr");
  const auto end = event.payload.end();
  if (id == end || line == end || is_stderr == end) return std::nullopt;
  if (!id->is_number_integer() || !line->is_string() || !is_stderr->is_boolean()) return std::nullopt;
  return ConsoleLine{id->get<int64_t>(), &line->get_ref<const std::string&>(), is_stderr->get<bool>()};
}

}  // namespace

EventStream::EventStream(EventBus& bus, Limits limits) : queue_(std::make_shared<Queue>()) {
  // The first piece tells the client the subscription is live.
  queue_->pieces.emplace_back(": connected\n\n");
  subscription_ = bus.subscribe([queue = queue_, limits](const Event& event) {
    // Made outside the lock: a big event takes a while to write.
    Piece piece = make_piece(event);
    std::unique_lock lock(queue->mutex);
    if (queue->closed || queue->overflowed) return;
    const bool stuck = queue->backlog.expired(EventBacklog::Clock::now());
    if (stuck) return drop(*queue, lock);
    // One wake per filling is enough, because take() hands out everything queued.
    const bool was_empty = queue->pieces.empty();
    queue->bytes += enqueue(*queue, std::move(piece));
    if (queue->bytes > limits.max_queued_bytes) return drop(*queue, lock);
    if (queue->bytes > limits.high_water_bytes) queue->backlog.raise(limits.patience);
    if (was_empty) wake(*queue, lock);
  });
}

EventStream::~EventStream() = default;


EventStream::Piece EventStream::make_piece(const Event& event) {
  const auto line = console_line(event);
  if (!line) return {format(event), std::nullopt};
  return {dump_compact(Json(*line->line)), OpenBatch{line->id, line->is_stderr}};
}

// For run 7, a first line "a" opens a piece ending in ["a" and a second line "b" appends ,"b" to
// it; close_batch() later adds the closing brackets. The size is checked before appending, so a
// batch can pass kBatchBytes by its last line.
size_t EventStream::enqueue(Queue& queue, Piece piece) {
  const auto& run = piece.line_of;
  const bool joins = run && queue.batch && queue.batch->id == run->id && queue.batch->is_stderr == run->is_stderr &&
                     queue.pieces.back().size() < kBatchBytes;
  if (joins) {
    std::string& batch = queue.pieces.back();
    batch += ',';
    batch += piece.text;
    return piece.text.size() + 1;
  }
  close_batch(queue);
  if (!run) {
    const size_t added = piece.text.size();
    queue.pieces.push_back(std::move(piece.text));
    return added;
  }
  std::string batch = R"(data: {"event":"console-output","payload":{"id":)" + std::to_string(run->id) +
                      R"(,"stderr":)" + (run->is_stderr ? "true" : "false") + R"(,"lines":[)" + piece.text;
  // The ending is counted now, although close_batch() writes it later without touching the byte
  // count.
  const size_t added = batch.size() + kBatchEnd.size();
  queue.pieces.push_back(std::move(batch));
  queue.batch = run;
  return added;
}

void EventStream::close_batch(Queue& queue) {
  if (!queue.batch) return;
  queue.pieces.back() += kBatchEnd;
  queue.batch.reset();
}

// The client stopped reading: give up on it and free the backlog.
void EventStream::drop(Queue& queue, std::unique_lock<std::mutex>& lock) {
  queue.overflowed = true;
  queue.pieces.clear();
  queue.batch.reset();
  queue.bytes = 0;
  queue.backlog.lower();
  wake(queue, lock);
}

// Needs the lock held and returns with it released, so callers must not touch the queue
// afterwards. The callback is copied first and runs unlocked, which lets it take other locks.
void EventStream::wake(Queue& queue, std::unique_lock<std::mutex>& lock) {
  auto wake = queue.wake;
  lock.unlock();
  if (wake) wake();
}

// False means the stream has ended; true with an empty piece means nothing is queued and the
// caller should wait for the wake callback.
bool EventStream::take(std::string& piece) {
  std::lock_guard g(queue_->mutex);
  auto& q = *queue_;
  piece.clear();
  if (q.closed || q.overflowed) return false;
  if (q.pieces.empty()) return true;
  close_batch(q);
  piece.reserve(q.bytes + 64);
  for (auto& p : q.pieces) piece += p;
  if (!piece.ends_with("\n\n")) piece += '\n';  // ends the message
  q.pieces.clear();
  q.bytes = 0;
  q.backlog.lower();
  return true;
}

// Calls back at once when something is already queued, such as the greeting, since no later event
// would report the queue as newly filled.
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
