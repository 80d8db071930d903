#pragma once
// The one way onto the GTK thread. Every GTK or WebKit call made on behalf of
// another thread (a command, an event, a second launch) is posted here and
// runs from the GTK main loop, in posting order.
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace ondrix::window {

class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Queues `fn` for the GTK main loop; false (and `fn` dropped) once closed.
  bool post(std::function<void()> fn);
  // Called on the GTK thread when the window goes away: nothing queued or
  // posted later runs; queued functions are destroyed unrun.
  void close();
  bool closed() const;

  // From a thread other than the GTK one: runs `start` on the GTK thread and
  // waits until it calls its completion (the GTK loop keeps running, so the
  // completion may come from a signal later). nullopt when the window closes
  // first or `start` drops the completion without calling it.
  template <class T>
  std::optional<T> run_and_wait(std::function<void(std::function<void(T)> done)> start);

 private:
  struct State;
  static int drain(void* state);
  std::shared_ptr<State> state_;
};

template <class T>
std::optional<T> UiThread::run_and_wait(std::function<void(std::function<void(T)> done)> start) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // The completion owns the promise: when GTK drops it unrun, the promise
  // breaks and the wait below ends.
  auto done = [promise = std::move(promise), once = std::make_shared<std::once_flag>()](T value) {
    std::call_once(*once, [&] { promise->set_value(std::move(value)); });
  };
  if (!post([start = std::move(start), done = std::move(done)]() mutable { start(std::move(done)); }))
    return std::nullopt;
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (closed()) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace ondrix::window
