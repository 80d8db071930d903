#pragma once
// Up to a fixed number of threads running queued jobs in arrival order. With
// one thread, jobs never overlap. Threads start when jobs arrive that no idle
// thread can take, so a process that never uses the queue pays nothing.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrix {

class WorkQueue {
 public:
  explicit WorkQueue(size_t threads);
  // Runs every job already queued, then joins the threads.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void post(std::function<void()> job);

 private:
  void run();
  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ondrix
