#pragma once
// Jobs that mostly wait on the disk (flushes), run on a few threads while
// the caller keeps producing them: the caller announces how many are ready,
// in order, and collects the first failure at the end.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ondrix::vault {

class ParallelJobs {
 public:
  // `job(i)` answers 0 or an errno value; it runs on up to `threads` threads.
  ParallelJobs(size_t threads, std::function<int(size_t)> job);
  // Lets the jobs under way end, starts no more, and joins.
  ~ParallelJobs();
  ParallelJobs(const ParallelJobs&) = delete;
  ParallelJobs& operator=(const ParallelJobs&) = delete;

  // Jobs [0, count) may run (count never goes down).
  void ready(size_t count);
  // Waits for every ready job: the lowest index that failed with its errno
  // value, or {the ready count, 0}.
  std::pair<size_t, int> finish();

 private:
  void work();

  const size_t max_threads_;
  const std::function<int(size_t)> job_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t ready_ = 0;
  size_t next_ = 0;
  size_t running_ = 0;
  size_t failed_at_ = static_cast<size_t>(-1);
  int error_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs `job(i)` for i in [0, n) on up to `threads` threads; the lowest i that
// failed with its errno value, or {n, 0}.
std::pair<size_t, int> run_together(size_t n, size_t threads, std::function<int(size_t)> job);

}  // namespace ondrix::vault
