// What agent runs leave behind is ended when the program exits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/ondrix_child.h"

namespace ondrix {
namespace {

namespace fs = std::filesystem;

bool gone(int pid) {
  const auto stat = testing::read_text("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

class ExitCleanupTest : public testing::OndrixChildTest {};

TEST_F(ExitCleanupTest, ProcessesLeftByARunEndWithTheProgram) {
  fs::create_directories(home / "vault");
  const auto pid_file = home / "grandchild.pid";
  // A version probe that takes a moment, so the run has started before the
  // input ends and the program exits.
  const auto slow = home / "slow-node";
  testing::write_text(slow, "#!/bin/sh\nsleep 1\necho v1.0.0\n");
  fs::permissions(slow, fs::perms::owner_all);
  const std::string in =
      "{\"id\":0,\"cmd\":\"open_vault\",\"args\":{\"path\":" + Json((home / "vault").string()).dump() + "}}\n" +
      "{\"id\":1,\"cmd\":\"agent_run_command\",\"args\":{\"command\":" +
      Json("sleep 100 >/dev/null 2>&1 & echo $! > '" + pid_file.string() + "'").dump() + "}}\n" +
      "{\"id\":2,\"cmd\":\"toolchain_detect\",\"args\":{\"kind\":\"node\",\"prefer\":" + Json(slow.string()).dump() +
      "}}\n";
  auto r = run({"stdio"}, input(in));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto by_id = replies(r.out);
  ASSERT_TRUE(by_id["1"]["ok"].get<bool>()) << r.out;
  const std::string pid_text = testing::read_text(pid_file);
  ASSERT_FALSE(pid_text.empty()) << r.out;
  const int grandchild = std::stoi(pid_text);
  bool ended = gone(grandchild);
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = gone(grandchild);
  }
  EXPECT_TRUE(ended) << "pid " << grandchild << " outlived the program";
}

}  // namespace
}  // namespace ondrix
