#pragma once
// Events on their way to the window's page. They queue up as script text and
// go to the page as one script per batch; the next batch leaves only once the
// page has run the previous one. While more than the high-water mark waits,
// producers that can wait (console output) are held back through its
// backlog, so a busy page paces a flood instead of WebKit piling up scripts.
// A page that runs nothing for longer than its patience is hung: producers
// go on, and what passes the hard limit is dropped (said once on stderr).
// Free of GTK: the host sends batches and reports each one run.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/event_bus.h"
#include "app/event_flow.h"

namespace ondrix::window {

class PageEvents : public std::enable_shared_from_this<PageEvents> {
 public:
  struct Limits {
    size_t high_water_bytes = 512 * 1024;
    size_t max_bytes = 4 * 1024 * 1024;
    std::chrono::milliseconds patience{10000};
  };
  // Hands one batch to the page, from any thread; false once the page is
  // gone. The host calls ran() when the page has run it.
  using Send = std::function<bool(std::string script)>;

  // Subscribes to `bus` until destroyed or closed.
  static std::shared_ptr<PageEvents> start(EventBus& bus, Limits limits, Send send);

  // The page has run the last batch sent. Any thread.
  void ran();
  // Sends nothing more and lets producers go on.
  void close();
  // Events dropped while the page was hung.
  size_t dropped() const;

  // The script that delivers `event` to the page's bridge.
  static std::string script(const Event& event);

  PageEvents(Limits limits, Send send) : limits_(limits), send_(std::move(send)) {}

 private:
  void push(const Event& event);
  // With the lock held and a batch waiting: takes it to send.
  std::string take_batch();

  const Limits limits_;
  const Send send_;
  mutable std::mutex mutex_;
  std::string pending_;
  bool in_flight_ = false;
  bool closed_ = false;
  size_t dropped_ = 0;
  EventBacklog backlog_;
  EventBus::Subscription subscription_;
};

}  // namespace ondrix::window
