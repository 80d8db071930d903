/*
 * Runs numbered jobs on a few threads that share one mutex and one condition variable. ready
 * raises the limit and starts threads, work takes the indexes below it in order and runs each job
 * unlocked, and finish waits until none is left or running. Workers and finish wait on the same
 * variable, hence notify_all.
 */
#include "vault/link_parallel.h"

#include <algorithm>
#include <system_error>

namespace ondrix::vault {

ParallelJobs::ParallelJobs(size_t threads, std::function<int(size_t)> job)
    : max_threads_(std::max<size_t>(threads, 1)), job_(std::move(job)) {}

ParallelJobs::~ParallelJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

void ParallelJobs::ready(size_t count) {
  {
    std::lock_guard lock(mutex_);
    ready_ = std::max(ready_, count);
    // With at most 4 threads, ready(2) starts two and a later ready(10) two more.
    while (threads_.size() < std::min(max_threads_, ready_)) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (!threads_.empty()) break;
        throw;  // not even one thread: the caller fails as for any error
      }
    }
  }
  changed_.notify_all();
}

std::pair<size_t, int> ParallelJobs::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return next_ >= ready_ && running_ == 0; });
  if (error_) return {failed_at_, error_};
  return {ready_, 0};
}

void ParallelJobs::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return next_ < ready_ || stopping_; });
    if (stopping_) return;
    const size_t i = next_++;
    ++running_;
    lock.unlock();
    const int err = job_(i);
    lock.lock();
    --running_;
    // Jobs end in any order: if 5 fails and then 3, the answer becomes 3; a later failure of 7
    // changes nothing.
    if (err && i < failed_at_) {
      failed_at_ = i;
      error_ = err;
    }
    if (next_ >= ready_ && running_ == 0) changed_.notify_all();
  }
}

std::pair<size_t, int> run_together(size_t n, size_t threads, std::function<int(size_t)> job) {
  ParallelJobs jobs(threads, std::move(job));
  jobs.ready(n);
  return jobs.finish();
}

}  // namespace ondrix::vault
