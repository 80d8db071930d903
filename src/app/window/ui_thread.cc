#include "app/window/ui_thread.h"

#include <glib.h>

#include <utility>

namespace ondrix::window {

struct UiThread::State {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool scheduled = false;  // a drain is pending in the main loop
  bool closed = false;
};

UiThread::UiThread() : state_(std::make_shared<State>()) {}

UiThread::~UiThread() { close(); }

bool UiThread::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard g(state_->mutex);
    if (state_->closed) return false;
    state_->queue.push_back(std::move(fn));
    schedule = !std::exchange(state_->scheduled, true);
  }
  if (schedule) {
    // The idle source keeps the state alive until it has run.
    g_idle_add_full(G_PRIORITY_DEFAULT, &UiThread::drain, new std::shared_ptr<State>(state_),
                    [](void* p) { delete static_cast<std::shared_ptr<State>*>(p); });
  }
  return true;
}

int UiThread::drain(void* data) {
  auto& state = *static_cast<std::shared_ptr<State>*>(data);
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard g(state->mutex);
    jobs.swap(state->queue);
    state->scheduled = false;
  }
  for (auto& job : jobs) {
    {
      std::lock_guard g(state->mutex);
      if (state->closed) break;
    }
    job();
  }
  return G_SOURCE_REMOVE;
}

void UiThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard g(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->queue);
  }
  // Destroyed outside the lock: a dropped job may own a completion whose
  // promise wakes a waiting thread.
}

bool UiThread::closed() const {
  std::lock_guard g(state_->mutex);
  return state_->closed;
}

}  // namespace ondrix::window
