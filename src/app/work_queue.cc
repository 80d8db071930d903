#include "app/work_queue.h"

#include <system_error>

namespace ondrix {

WorkQueue::WorkQueue(size_t threads) : max_threads_(threads) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard g(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkQueue::post(std::function<void()> job) {
  {
    std::lock_guard g(mutex_);
    jobs_.push_back(std::move(job));
    // Jobs queued but not yet taken outnumber the threads waiting for them.
    if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        // No thread now: a running one takes the job when it is free.
        if (threads_.empty()) {
          jobs_.pop_back();
          throw;
        }
      }
    }
  }
  wake_.notify_one();
}

void WorkQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock l(mutex_);
      ++idle_;
      wake_.wait(l, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace ondrix
