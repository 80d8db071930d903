#include "vault/link_release.h"

#include <algorithm>
#include <system_error>

#include "platform/open_files.h"

namespace ondrix::vault {
namespace {

// Frees of discarded blocks wait on the device one by one per thread, so
// more threads overlap more of them; past about 32 the device is the limit.
constexpr size_t kReleaseThreads = 32;
constexpr size_t kMinHeld = 16;
constexpr size_t kMaxHeld = 8192;

}  // namespace

ReleaseQueue::ReleaseQueue(size_t capacity, size_t threads)
    : capacity_(std::max<size_t>(capacity, 1)), thread_count_(std::max<size_t>(threads, 1)) {}

ReleaseQueue::~ReleaseQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  has_work_.notify_all();
  for (auto& t : threads_) t.join();  // they empty the queue before they stop
}

void ReleaseQueue::hold(platform::UniqueFd file) {
  if (!file.valid()) return;
  std::unique_lock lock(mutex_);
  has_room_.wait(lock, [&] { return held_ < capacity_; });
  queued_.push_back(std::move(file));
  peak_ = std::max(peak_, ++held_);
  if (queued_.size() > idle_ && threads_.size() < thread_count_) {
    try {
      threads_.emplace_back([this] { work(); });
      return;
    } catch (const std::system_error&) {
      if (threads_.empty()) {
        // No thread to hand it to: let it go here, slow as that is.
        platform::UniqueFd now = std::move(queued_.back());
        queued_.pop_back();
        --held_;
        lock.unlock();
        now.close();
        has_room_.notify_all();
        return;
      }
    }
  }
  // A paused queue that is full lets go on every thread at once.
  if (pauses_ > 0 && held_ >= capacity_)
    has_work_.notify_all();
  else
    has_work_.notify_one();
}

void ReleaseQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    has_work_.wait(lock, [&] { return may_release() || stopping_; });
    --idle_;
    if (queued_.empty()) return;
    platform::UniqueFd file = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    file.close();  // the slow part, outside the lock
    lock.lock();
    --held_;
    has_room_.notify_all();
  }
}

bool ReleaseQueue::may_release() const { return !queued_.empty() && (pauses_ == 0 || held_ >= capacity_); }

ReleaseQueue::Pause::Pause(ReleaseQueue& queue) : queue_(queue) {
  std::lock_guard lock(queue_.mutex_);
  ++queue_.pauses_;
}

ReleaseQueue::Pause::~Pause() {
  {
    std::lock_guard lock(queue_.mutex_);
    --queue_.pauses_;
  }
  queue_.has_work_.notify_all();
}

void ReleaseQueue::drain() {
  std::unique_lock lock(mutex_);
  has_room_.wait(lock, [&] { return held_ == 0; });
}

size_t ReleaseQueue::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

size_t ReleaseQueue::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

ReleaseQueue& replaced_files() {
  // A quarter of the descriptors at most: the rest of the program keeps room.
  static ReleaseQueue queue(std::clamp(platform::raise_open_file_limit() / 4, kMinHeld, kMaxHeld), kReleaseThreads);
  return queue;
}

}  // namespace ondrix::vault
