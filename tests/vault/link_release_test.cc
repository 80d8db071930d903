// The queue that frees replaced files off the writer's path, with real files
// held open: bounded, paused while a writer works, and leaving nothing open.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vault/link_parallel.h"
#include "vault/link_release.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;

// Checks the queue by counting the process's open descriptors around its life, so a handle left
// open shows as a difference. The fixture makes unlinked files, hold() takes their handles, and
// held(), peak() and drain() are checked with and without a pause. The count includes the
// descriptor that lists the directory, which cancels out because both sides of a comparison
// include it. The ParallelJobs tests use no files and compare the returned pair with the jobs that
// ran.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class ReleaseQueueTest : public ::testing::Test {
 protected:
  // A file that was replaced: unlinked, alive only through the handle.
  platform::UniqueFd replaced_file() {
    const fs::path path = dir.path() / "old.md";
    testing::write_text(path, "old text\n");
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The open descriptor keeps the file alive without its name, so the next call can create
    // old.md afresh.
    fs::remove(path);
    return fd;
  }
  testing::TempDir dir;
};

TEST_F(ReleaseQueueTest, HoldsNoMoreThanItsCapacityAndLetsEveryFileGo) {
  const size_t before = open_descriptors();
  ReleaseQueue queue(4, 3);
  {
    // Paused, the writer only gets on as files are let go for room.
    const ReleaseQueue::Pause pause(queue);
    for (int i = 0; i < 60; ++i) queue.hold(replaced_file());
    // With 60 files in and at most 4 held, at least 56 were let go during the pause.
    EXPECT_LE(queue.held(), 4u);
  }
  queue.drain();
  EXPECT_EQ(queue.peak(), 4u);
  EXPECT_EQ(queue.held(), 0u);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ReleaseQueueTest, APausedQueueKeepsItsFilesUntilThePauseEnds) {
  ReleaseQueue queue(100, 4);
  auto pause = std::make_unique<ReleaseQueue::Pause>(queue);
  for (int i = 0; i < 10; ++i) queue.hold(replaced_file());
  queue.hold(platform::UniqueFd());  // nothing to hold
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Ten, not eleven: the empty handle is not counted.
  EXPECT_EQ(queue.held(), 10u) << "let go while the writer was still at work";
  pause.reset();
  queue.drain();
  EXPECT_EQ(queue.held(), 0u);
}

TEST_F(ReleaseQueueTest, EndingTheQueueLetsGoOfWhatItStillHolds) {
  const size_t before = open_descriptors();
  {
    ReleaseQueue queue(100, 2);
    // Declared after the queue, so it is destroyed first and the pause ends before the queue does.
    const ReleaseQueue::Pause pause(queue);
    for (int i = 0; i < 20; ++i) queue.hold(replaced_file());
    EXPECT_EQ(open_descriptors(), before + 20);
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(ParallelJobsTest, ReportsTheLowestFailureAmongTheReadyJobs) {
  struct Case {
    size_t jobs;
    std::vector<size_t> failing;
    std::pair<size_t, int> result;
  };
  const Case cases[] = {
      {0, {}, {0, 0}},
      {50, {}, {50, 0}},
      {50, {31, 7, 40}, {7, 7 + 1}},
      {50, {49}, {49, 49 + 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.jobs);
    const auto result = run_together(c.jobs, 8, [&](size_t i) {
      ++runs[i];
      // Job i fails with i + 1, so a failing job 0 would still differ from success; failures at
      // 31, 7 and 40 give {7, 8}.
      return std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end() ? static_cast<int>(i) + 1 : 0;
    });
    EXPECT_EQ(result, c.result) << c.jobs;
    for (size_t i = 0; i < c.jobs; ++i) EXPECT_EQ(runs[i], 1) << i;
  }
}

TEST(ParallelJobsTest, RunsOnlyTheJobsAnnouncedReady) {
  std::atomic<size_t> ran{0};
  ParallelJobs jobs(4, [&](size_t) {
    ++ran;
    return 0;
  });
  jobs.ready(3);
  EXPECT_EQ(jobs.finish(), (std::pair<size_t, int>{3, 0}));
  EXPECT_EQ(ran, 3u);
  // The argument is a running total: jobs 0 to 2 are not run again, so ran ends at 10, not 13.
  jobs.ready(10);
  EXPECT_EQ(jobs.finish(), (std::pair<size_t, int>{10, 0}));
  EXPECT_EQ(ran, 10u);
}

}  // namespace
}  // namespace ondrix::vault
