// The socket rendezvous that keeps one instance when there is no session bus.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "test_support.h"

namespace ondrix::platform {
namespace {

namespace fs = std::filesystem;

// Collects what the primary's callback delivers. The mutex guards received because the callback
// may run on a thread other than the test's, and since the callback captures this, the Inbox must
// outlive the listener that holds it.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Handover> received;
  auto callback() {
    return [this](Handover h) {
      std::lock_guard g(mutex);
      received.push_back(std::move(h));
      arrived.notify_all();
    };
  }
};

TEST(SingleInstance, LaterLaunchesHandTheirArgumentsToThePrimary) {
  ondrix::testing::TempDir dir;
  const fs::path folder = dir / "rendezvous";
  Inbox inbox;
  auto primary = claim_single_instance(folder, {{"a.md"}, "/start"}, inbox.callback());
  ASSERT_EQ(primary.role, InstanceClaim::Role::Primary) << primary.error;
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "instance.sock").c_str(), &st), 0);
  // Here just the group and other bits are tested: a mode of 0755 leaves 0055 and fails, while
  // 0600 and 0700 both pass.
  EXPECT_EQ(st.st_mode & 0077, 0u);

  auto second = claim_single_instance(folder, {{"x.markdown", "中文.md"}, "/elsewhere"}, [](Handover) {});
  EXPECT_EQ(second.role, InstanceClaim::Role::HandedOver) << second.error;
  {
    std::unique_lock g(inbox.mutex);
    // handed over only once the primary acknowledged, so it is already here
    ASSERT_EQ(inbox.received.size(), 1u);
    EXPECT_EQ(inbox.received[0].args, (std::vector<std::string>{"x.markdown", "中文.md"}));
    EXPECT_EQ(inbox.received[0].cwd, "/elsewhere");
  }

  // Once the primary ends, the next launch becomes the primary.
  primary.listener.reset();
  // The folder and socket name are the same as before, so the reset must have released whatever
  // marked the first claim as live.
  auto next = claim_single_instance(folder, {{}, "/"}, [](Handover) {});
  EXPECT_EQ(next.role, InstanceClaim::Role::Primary) << next.error;
}

TEST(SingleInstance, AStaleSocketIsReplacedAndASharedFolderRefused) {
  ondrix::testing::TempDir dir;
  const fs::path folder = dir / "rendezvous";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // A socket left behind by an instance that crashed.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder / "instance.sock").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // bind creates the socket file and close does not remove it, so the path stays behind with
  // nobody accepting, and the claim below meets a file without a live peer.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  auto claim = claim_single_instance(folder, {{}, "/"}, [](Handover) {});
  EXPECT_EQ(claim.role, InstanceClaim::Role::Primary) << claim.error;
  claim.listener.reset();

  const fs::path shared = dir / "shared";
  // mkdir's mode is cut by the umask, with 022 turning 0777 into 0755, so it takes the chmod that
  // follows to make the folder writable by everyone.
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ::chmod(shared.c_str(), 0777);
  auto refused = claim_single_instance(shared, {{}, "/"}, [](Handover) {});
  EXPECT_EQ(refused.role, InstanceClaim::Role::Unavailable);
  EXPECT_NE(refused.error.find("not a private folder"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace ondrix::platform
