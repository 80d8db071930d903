#include "docs_hub/background_classifier.h"

#include "docs_hub/category.h"
#include "docs_hub/doc_text.h"

namespace ondrix::docs_hub {

BackgroundClassifier::BackgroundClassifier() : thread_([this] { run(); }) {}

BackgroundClassifier::~BackgroundClassifier() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundClassifier::add(DocEntry& entry, platform::UniqueFd fd, uint64_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.size() < kMaxQueued || failure_; });
  if (failure_) return;  // finish() reports it
  jobs_.push_back({&entry, std::move(fd), size});
  lock.unlock();
  changed_.notify_all();
}

void BackgroundClassifier::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void BackgroundClassifier::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty() || closing_; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    changed_.notify_all();
    try {
      if (auto head = read_head_fd(job.fd.get(), job.size)) job.entry->category = keyword_category(job.entry->path, *head);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      jobs_.clear();
      changed_.notify_all();
      return;
    }
  }
}

}  // namespace ondrix::docs_hub
