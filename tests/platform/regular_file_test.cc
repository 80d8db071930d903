// The one way files named by the user or the vault are opened, read and
// replaced: never blocking on a pipe or a device, never reading past a cap,
// never replacing what the process may not write.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace ondrix::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

constexpr uint64_t kTiB = uint64_t{1} << 40;

// A file of `size` bytes that takes no disk space (and would take more
// memory than the machine has, read whole).
void make_sparse(const fs::path& p, uint64_t size) {
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
}

// Runs `fn` in a child process as the unprivileged user "nobody"; its exit code.
template <class F>
int as_nobody(F&& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RegularFile, ReadsRegularFilesOnlyWithoutBlockingAndWithinTheCap) {
  testing::TempDir dir;
  write_text(dir / "a.txt", "hello");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_directories(dir / "folder");
  make_sparse(dir / "huge", kTiB);
  // A socket bound in the folder: opening it fails with ENXIO.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto sock_path = (dir / "sock").string();
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    const char* name;
    size_t cap;
    int error;
    const char* text;
  } cases[] = {
      {"a.txt", 5, 0, "hello"},
      {"a.txt", 4, kFileTooLarge, ""},
      {"fifo", 1024, kNotRegularFile, ""},
      {"to-fifo", 1024, kNotRegularFile, ""},
      {"zero", 1024, kNotRegularFile, ""},
      {"folder", 1024, EISDIR, ""},
      {"sock", 1024, kNotRegularFile, ""},
      {"missing", 1024, ENOENT, ""},
      {"huge", size_t{64} << 20, kFileTooLarge, ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    uint64_t size = 0;
    EXPECT_EQ(read_regular_file((dir / c.name).c_str(), c.cap, out, &size), c.error) << c.name;
    EXPECT_EQ(out, c.text) << c.name;
    if (std::string_view(c.name) == "huge") EXPECT_EQ(size, kTiB);
  }
  ::close(sock);
  EXPECT_EQ(file_error_text(kNotRegularFile), "not a regular file");
  EXPECT_EQ(file_error_text(EISDIR), "Is a directory");
}

TEST(RegularFile, AFileGrowingWhileReadStopsAtTheCap) {
  testing::TempDir dir;
  write_text(dir / "grows", "0123456789");
  struct stat st{};
  int error = 0;
  const auto fd = open_regular_file_at(AT_FDCWD, (dir / "grows").c_str(), 0, st, error);
  ASSERT_TRUE(fd.valid());
  make_sparse(dir / "grows", kTiB);  // grown after its size was looked at
  std::string out;
  EXPECT_EQ(read_whole(fd.get(), st, 100, out), kFileTooLarge);
  EXPECT_TRUE(out.empty());
}

TEST(RegularFile, ReplacingKeepsModeAndOwnerAndRefusesWhatCannotBeWritten) {
  testing::TempDir dir;
  const UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY));
  write_text(dir / "note.md", "old");
  ASSERT_EQ(::chmod((dir / "note.md").c_str(), 0640), 0);
  ASSERT_EQ(::chown((dir / "note.md").c_str(), 65534, 65534), 0);
  ASSERT_EQ(replace_regular_file_at(folder.get(), "note.md", "new"), 0);
  struct stat st{};
  ASSERT_EQ(::stat((dir / "note.md").c_str(), &st), 0);
  EXPECT_EQ(read_text(dir / "note.md"), "new");
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);

  ASSERT_EQ(replace_regular_file_at(folder.get(), "fresh.md", "x"), 0);
  EXPECT_EQ(read_text(dir / "fresh.md"), "x");

  // A pipe, with or without a reader, is refused at once and left alone.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  EXPECT_EQ(replace_regular_file_at(folder.get(), "fifo", "x"), kNotRegularFile);
  const UniqueFd reader(::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK));
  EXPECT_EQ(replace_regular_file_at(folder.get(), "fifo", "x"), kNotRegularFile);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  fs::create_directories(dir / "sub");
  EXPECT_EQ(replace_regular_file_at(folder.get(), "sub", "x"), EISDIR);
  fs::create_symlink("note.md", dir / "link.md");
  EXPECT_EQ(replace_regular_file_at(folder.get(), "link.md", "x"), ELOOP);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "fresh.md", "link.md", "note.md", "sub"}));

  // A read-only file, for a user who may not write it: refused, unchanged,
  // and no temporary file left behind.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  write_text(dir / "ro.md", "keep");
  ASSERT_EQ(::chmod((dir / "ro.md").c_str(), 0444), 0);
  ASSERT_EQ(::chown((dir / "ro.md").c_str(), 65534, 65534), 0);
  EXPECT_EQ(as_nobody([&] { return replace_regular_file_at(folder.get(), "ro.md", "changed"); }), EACCES);
  EXPECT_EQ(read_text(dir / "ro.md"), "keep");
  EXPECT_EQ(names_in(dir.path()).size(), 6u);
}

}  // namespace
}  // namespace ondrix::platform
