#pragma once
// Files replaced by a rename, held open until a background thread lets them
// go. Dropping the last reference to a file that is on the disk frees its
// blocks, and on a file system mounted to discard freed blocks that waits on
// the device (milliseconds per file, one file at a time inside a rename).
// Held here, the replaced files are freed by several threads at once, after
// the caller has moved on. Nothing is on the disk's side of the bargain: an
// open handle keeps only an unnamed file, which the kernel frees if the
// process dies.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace ondrix::vault {

class ReleaseQueue {
 public:
  // Holds at most `capacity` files (hold waits for room beyond that) and
  // lets them go on `threads` threads, started at the first hold.
  ReleaseQueue(size_t capacity, size_t threads);
  // Lets every held file go (on the threads, so a full queue is freed in
  // parallel) and joins them.
  ~ReleaseQueue();
  ReleaseQueue(const ReleaseQueue&) = delete;
  ReleaseQueue& operator=(const ReleaseQueue&) = delete;

  // Takes `file` (an invalid handle is ignored); waits while the queue is full.
  void hold(platform::UniqueFd file);

  // While one lives, held files are let go only when the queue is full: a
  // writer keeps the freeing (and the journal waits it brings) until after
  // its answer.
  class Pause {
   public:
    explicit Pause(ReleaseQueue& queue);
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    ReleaseQueue& queue_;
  };
  // Waits until every file taken so far has been let go (not while paused).
  void drain();

  size_t capacity() const { return capacity_; }
  // Files taken and not yet let go, and the most ever held at once.
  size_t held() const;
  size_t peak() const;

 private:
  void work();
  bool may_release() const;  // with the lock held

  const size_t capacity_;
  const size_t thread_count_;
  mutable std::mutex mutex_;
  std::condition_variable has_work_;
  std::condition_variable has_room_;  // also signalled when a file is let go
  std::deque<platform::UniqueFd> queued_;
  size_t held_ = 0;  // queued plus being closed
  size_t idle_ = 0;  // threads waiting for work
  size_t pauses_ = 0;
  size_t peak_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process's queue for the files replaced by link rewrites: its capacity
// is a share of the open-file limit (raised to the most allowed first).
ReleaseQueue& replaced_files();

}  // namespace ondrix::vault
