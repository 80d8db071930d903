// Stopping all agent work at shutdown: stalled streams and running commands
// end with their final events and every thread they started is gone.
#include "ai/background.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ai/fake_provider.h"
#include "ai/runner.h"
#include "ai/stream.h"
#include "test_support.h"

namespace ondrix::ai {
namespace {

// Both streams stall before the response head and the command sleeps for 100 seconds, so nothing
// ends by itself within the test and the final events can only come from stop_agent_work.
TEST(BackgroundTest, StopAgentWorkEndsStreamsAndRunsWithTheirFinalEvents) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  testing::IsolatedConfig isolated_config;
  testing::TempDir workspace;
  testing::FakeProvider provider;
  provider.reply({.stall_before_head = true});
  EventBus bus;
  // Atomic because the handler can count on a worker thread while the test thread polls outputs.
  std::atomic<int> stream_errors{0}, exits{0}, outputs{0};
  auto subscription = bus.subscribe([&](const Event& e) {
    if (e.name == "agent-error" && e.payload["error"] == "已取消") ++stream_errors;
    if (e.name == "console-exit") ++exits;
    if (e.name == "console-output") ++outputs;
  });
  start_stream(bus, provider.settings(), Json::array(), "s");
  start_stream(bus, provider.settings(), Json::array(), "s");
  start_run(bus, "echo up; sleep 100", workspace.path().string(), {});
  ASSERT_TRUE(provider.wait_for_requests(2));
  // Polls for up to 5 seconds (500 × 10 ms) until "up" arrives, which proves that the command is
  // running before it is stopped.
  for (int i = 0; i < 500 && outputs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Without this check, the zero count after the stop could pass with no thread ever started.
  ASSERT_GT(background_thread_count(), 0);

  EXPECT_TRUE(stop_agent_work(std::chrono::seconds(5)));
  EXPECT_EQ(background_thread_count(), 0);
  EXPECT_EQ(stream_errors, 2);
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace ondrix::ai
