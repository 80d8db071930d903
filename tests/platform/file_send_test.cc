// Byte ranges of a file sent to pipes, sockets and files, through the kernel
// or (where it refuses) through a buffer.
#include "platform/file_send.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "test_support.h"

namespace ondrix::platform {
namespace {

using testing::TempDir;

// Text with no two equal neighbouring pieces, so a misplaced range shows.
std::string numbered_text(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += std::to_string(i) + ',';
  s.resize(size);
  return s;
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

class FileSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_text(dir / "src", text);
    in = UniqueFd(::open((dir / "src").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.valid());
  }
  TempDir dir;
  // Several times a pipe's buffer, so the writer has to wait for the reader.
  const std::string text = numbered_text(3 * 1024 * 1024 + 17);
  UniqueFd in;
};

// A reader on another thread takes everything the sender writes to its end.
TEST_F(FileSendTest, SendsTheRangeToPipesAndSocketsWhateverTheirMode) {
  struct Case {
    const char* name;
    bool socket;
    bool nonblocking;
    uint64_t offset, length;
  };
  const Case cases[] = {
      {"pipe, whole file", false, false, 0, text.size()},
      {"pipe, inner range", false, false, 12345, 2 * 1024 * 1024},
      {"non-blocking pipe", false, true, 1, text.size() - 2},
      {"socket", true, false, 7, text.size() - 7},
      {"non-blocking socket", true, true, 0, text.size()},
      {"empty range", false, false, 100, 0},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    if (c.nonblocking) ::fcntl(write_end.get(), F_SETFL, O_NONBLOCK);
    std::string got;
    std::thread reader([&] { got = read_all(read_end.get()); });
    EXPECT_EQ(send_file_range(write_end.get(), in.get(), c.offset, c.length), 0) << c.name;
    write_end.close();
    reader.join();
    EXPECT_TRUE(got == text.substr(c.offset, c.length)) << c.name << ": " << got.size() << " bytes";
  }
}

TEST_F(FileSendTest, AppendsToFilesEvenWhereTheKernelRefuses) {
  // A file opened for appending refuses sendfile: the buffer takes over.
  for (const int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND}) {
    UniqueFd out(::open((dir / "out").c_str(), flags | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid());
    ASSERT_EQ(::write(out.get(), "<", 1), 1);
    EXPECT_EQ(send_file_range(out.get(), in.get(), 3, 1000000), 0) << flags;
    ASSERT_EQ(::write(out.get(), ">", 1), 1);
    EXPECT_TRUE(testing::read_text(dir / "out") == "<" + text.substr(3, 1000000) + ">") << flags;
  }
}

TEST_F(FileSendTest, ARangePastTheEndOfTheFileFails) {
  UniqueFd out(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_EQ(send_file_range(out.get(), in.get(), text.size() - 10, 11), kFileShorter);
  char buf[16];
  EXPECT_EQ(read_at(in.get(), text.size() - 4, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), text.substr(text.size() - 4));
  EXPECT_EQ(read_at(-1, 0, buf, sizeof buf), -1);
}

}  // namespace
}  // namespace ondrix::platform
