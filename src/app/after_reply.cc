#include "app/after_reply.h"

#include <exception>
#include <utility>

namespace ondrix {
namespace {

thread_local AfterReplyScope* current_scope = nullptr;

void run_quietly(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception&) {
    // Its failure is as ignorable as it was before the reply.
  }
}

}  // namespace

AfterReplyScope::AfterReplyScope() : outer_(current_scope) { current_scope = this; }

AfterReplyScope::~AfterReplyScope() {
  current_scope = outer_;
  run();
}

void AfterReplyScope::run() {
  // A job may leave more work: it joins the end of the list.
  for (size_t i = 0; i < jobs_.size(); ++i) {
    auto job = std::move(jobs_[i]);
    run_quietly(job);
  }
  jobs_.clear();
}

void after_reply(std::function<void()> job) {
  if (current_scope) {
    current_scope->jobs_.push_back(std::move(job));
    return;
  }
  run_quietly(job);
}

}  // namespace ondrix
