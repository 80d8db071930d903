// Events for the window's page: batched one script at a time, pacing the
// producers that wait while the page is behind, bounded when it hangs.
#include "app/window/page_events.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ondrix::window {
namespace {

struct Page {
  std::vector<std::string> batches;
  bool gone = false;
  PageEvents::Send sender() {
    return [this](std::string batch) {
      if (gone) return false;
      batches.push_back(std::move(batch));
      return true;
    };
  }
};

std::string script_of(const std::string& name, const Json& payload) { return PageEvents::script({name, payload}); }

TEST(PageEvents, OneBatchAtATimeEveryEventInOrder) {
  EventBus bus;
  Page page;
  auto events = PageEvents::start(bus, {}, page.sender());
  bus.emit("a", 1);
  ASSERT_EQ(page.batches.size(), 1u);  // sent at once: nothing was in flight
  EXPECT_EQ(page.batches[0], R"(window.__ondrix&&window.__ondrix.event("a",1);)");
  bus.emit("b", "x");
  bus.emit("c", Json::object());
  EXPECT_EQ(page.batches.size(), 1u);  // the page has not run the first yet
  events->ran();
  ASSERT_EQ(page.batches.size(), 2u);
  EXPECT_EQ(page.batches[1], script_of("b", "x") + script_of("c", Json::object()));
  events->ran();
  EXPECT_EQ(page.batches.size(), 2u);  // nothing waited
  bus.emit("d", nullptr);
  EXPECT_EQ(page.batches.size(), 3u);
}

TEST(PageEvents, ABusyPageHoldsProducersBackUntilItHasRunTheBatch) {
  EventBus bus;
  Page page;
  auto events = PageEvents::start(bus, {.high_water_bytes = 1024}, page.sender());
  bus.emit("first", 0);  // in flight
  for (int i = 0; !transports_behind() && i < 1000; ++i) bus.emit("console-output", std::string(100, 'x'));
  EXPECT_TRUE(transports_behind());
  std::thread producer([&] {
    wait_for_transports();
    bus.emit("after", 1);
  });
  events->ran();  // the page took the waiting batch: producers go on
  producer.join();
  EXPECT_FALSE(transports_behind());
  events->ran();
  ASSERT_EQ(page.batches.size(), 3u);
  EXPECT_EQ(page.batches[2], script_of("after", 1));
  EXPECT_EQ(events->dropped(), 0u);
}

TEST(PageEvents, AHungPageStopsHoldingProducersAndStaysBounded) {
  EventBus bus;
  Page page;
  auto events = PageEvents::start(
      bus, {.high_water_bytes = 1024, .max_bytes = 8192, .patience = std::chrono::milliseconds(50)}, page.sender());
  bus.emit("first", 0);  // never run
  for (int i = 0; i < 1000; ++i) {
    wait_for_transports();
    bus.emit("console-output", std::string(100, 'x'));
  }
  EXPECT_GT(events->dropped(), 900u);
  events->ran();
  ASSERT_EQ(page.batches.size(), 2u);
  EXPECT_LE(page.batches[1].size(), 8192u);

  // A window that went away takes nothing more and holds nobody back.
  page.gone = true;
  events->ran();
  for (int i = 0; i < 100; ++i) bus.emit("console-output", std::string(100, 'x'));
  EXPECT_FALSE(transports_behind());
}

}  // namespace
}  // namespace ondrix::window
