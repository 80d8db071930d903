// The note file commands against hostile vault contents: files larger than
// memory, notes the user may not write, and folders swapped for outward
// links while commands run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/dispatcher.h"
#include "folder_swapper.h"
#include "platform/unique_fd.h"
#include "test_support.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    write_text(outside / "n.md", "secret");
    open(app);
  }
  void open(AppContext& context) {
    context.state.vault.with([&](std::optional<VaultSession>& v) {
      v.emplace();
      v->root = root.string();
    });
  }
  Reply call(const std::string& command, Json args) { return d.call(command, std::move(args)); }

  // Every temporary file left anywhere below the test's folder.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(base.path()))
      if (e.path().filename().string().starts_with(".ondrix-")) found.push_back(e.path().string());
    return found;
  }

  testing::IsolatedConfig config;
  testing::TempDir base;
  fs::path root = base / "vault";
  fs::path outside = base / "outside";
  AppContext app;
  Dispatcher d{app};
};

TEST_F(HostileFilesTest, ANoteLargerThanMemoryIsRefusedAndTheVaultStaysUsable) {
  {
    platform::UniqueFd fd(::open((root / "big.md").c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ(::ftruncate(fd.get(), off_t{1} << 40), 0);  // 1 TiB, no disk used
  }
  write_text(root / "small.md", "ok");
  EXPECT_EQ(call("read_text_file", {{"path", "big.md"}}).error(), "文件过大：1.0 TiB");
  EXPECT_FALSE(app.state.vault.poisoned());
  EXPECT_EQ(call("read_text_file", {{"path", "small.md"}}).value, "ok");
  EXPECT_TRUE(call("close_vault", Json::object()).ok);
}

TEST_F(HostileFilesTest, AllocationFailureUnderTheLockIsARefusalNotAPoisonedLock) {
  EXPECT_THROW(app.state.vault.with([](auto&) -> int { throw std::bad_alloc(); }), CommandError);
  EXPECT_FALSE(app.state.vault.poisoned());
  write_text(root / "a.md", "a");
  EXPECT_EQ(call("read_text_file", {{"path", "a.md"}}).value, "a");
}

// A note the user may not write is refused with the system's text; one that
// is replaced keeps its mode, owner and group.
TEST_F(HostileFilesTest, ReadOnlyNotesAreRefusedAndReplacedNotesKeepModeAndOwner) {
  write_text(root / "mine.md", "old");
  ASSERT_EQ(::chmod((root / "mine.md").c_str(), 0604), 0);
  ASSERT_EQ(::chown((root / "mine.md").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(call("write_text_file", {{"path", "mine.md"}, {"content", "new"}}).ok);
  struct stat st{};
  ASSERT_EQ(::stat((root / "mine.md").c_str(), &st), 0);
  EXPECT_EQ(read_text(root / "mine.md"), "new");
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);

  // The commands as an unprivileged user, in a child process, on a 0444 note
  // of that user's own in a folder the user may write.
  write_text(root / "ro.md", "keep");
  ASSERT_EQ(::chmod((root / "ro.md").c_str(), 0444), 0);
  ASSERT_EQ(::chown((root / "ro.md").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    AppContext child;
    open(child);
    Dispatcher dispatcher{child};
    const auto r = dispatcher.call("write_text_file", {{"path", "ro.md"}, {"content", "changed"}});
    const std::string text = r.ok ? "ok" : r.error();
    const ssize_t n = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 101);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buf[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(answer, "写入失败：Permission denied");
  EXPECT_EQ(read_text(root / "ro.md"), "keep");
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(HostileFilesTest, PipesAreNeitherReadNorWrittenAndNoTemporaryFileStays) {
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", root / "zero.md");
  EXPECT_EQ(call("write_text_file", {{"path", "pipe.md"}, {"content", "x"}}).error(),
            "写入失败：not a regular file");
  EXPECT_EQ(call("read_text_file", {{"path", "zero.md"}}).error(), "非法路径：zero.md");
  EXPECT_EQ(call("write_text_file", {{"path", "zero.md"}, {"content", "x"}}).error(), "非法路径：zero.md");
  EXPECT_TRUE(fs::is_fifo(root / "pipe.md"));
  EXPECT_TRUE(temp_files().empty());
}

// A second thread keeps swapping a vault folder with a link to a folder
// outside while notes are read and written through it: nothing outside is
// ever read or written, and no temporary file stays anywhere.
TEST_F(HostileFilesTest, SwappingAFolderForAnOutwardLinkNeverEscapes) {
  write_text(root / "d" / "n.md", "inside");
  fs::create_symlink(outside, root / "e");
  testing::FolderSwapper swapper(root / "d", root / "e");
  int escapes = 0, inside = 0;
  constexpr int kTries = 2000;
  for (int i = 0; i < kTries; ++i) {
    const auto r = call("read_text_file", {{"path", "d/n.md"}});
    if (r.ok && r.value == "secret") ++escapes;
    if (r.ok && r.value == "inside") ++inside;
    const auto w = call("write_text_file", {{"path", "d/w" + std::to_string(i % 10) + ".md"}, {"content", "w"}});
    if (!w.ok)
      EXPECT_TRUE(w.error().starts_with("非法路径：") || w.error().starts_with("写入失败：") ||
                  w.error().starts_with("创建目录失败："))
          << w.error();
  }
  swapper.stop();
  EXPECT_EQ(escapes, 0) << "of " << kTries << " reads; " << inside << " read the note inside";
  EXPECT_GT(swapper.swaps(), 0);
  std::vector<std::string> out_names;
  for (const auto& e : fs::directory_iterator(outside)) out_names.push_back(e.path().filename().string());
  EXPECT_EQ(out_names, std::vector<std::string>{"n.md"});
  EXPECT_EQ(read_text(outside / "n.md"), "secret");
  EXPECT_TRUE(temp_files().empty()) << temp_files().front();
}

// The same swap while entries are listed, made, copied, renamed and looked
// up: no name outside is ever seen, and nothing is made, copied or renamed
// there.
TEST_F(HostileFilesTest, SwappingAFolderNeverLetsEntryCommandsReachOutside) {
  write_text(root / "d" / "n.md", "inside");
  write_text(outside / "only-outside.md", "secret");
  fs::create_symlink(outside, root / "e");
  testing::FolderSwapper swapper(root / "d", root / "e");
  int seen_outside = 0;
  for (int i = 0; i < 400; ++i) {
    const auto listed = call("list_dir", {{"path", "d"}});
    if (listed.ok && listed.value.dump().find("only-outside") != std::string::npos) ++seen_outside;
    const auto found = call("path_exists", {{"path", "d/only-outside.md"}});
    if (found.ok && found.value == true) ++seen_outside;
    call("create_note", {{"folder", "d"}, {"title", "c" + std::to_string(i % 5)}});
    call("create_folder", {{"parent", "d"}, {"name", "f" + std::to_string(i % 5)}});
    call("duplicate_file", {{"path", "d/n.md"}});
    call("rename_path", {{"path", "d/n 副本.md"}, {"newName", "r" + std::to_string(i % 5)}});
  }
  swapper.stop();
  EXPECT_EQ(seen_outside, 0);
  std::vector<std::string> out_names;
  for (const auto& e : fs::directory_iterator(outside)) out_names.push_back(e.path().filename().string());
  std::sort(out_names.begin(), out_names.end());
  EXPECT_EQ(out_names, (std::vector<std::string>{"n.md", "only-outside.md"}));
  EXPECT_TRUE(temp_files().empty()) << temp_files().front();
}

// The same swap while entries are deleted: only what is inside the vault
// ever reaches the trash, and every record there has its entry.
TEST_F(HostileFilesTest, SwappingAFolderNeverSendsAnOutsideFileToTheTrash) {
  fs::create_symlink(outside, root / "e");
  ASSERT_TRUE(call("write_text_file", {{"path", "d/n.md"}, {"content", "inside"}}).ok);
  testing::FolderSwapper swapper(root / "d", root / "e");
  int deleted = 0;
  for (int i = 0; i < 400 && fs::exists(outside / "n.md"); ++i) {
    call("write_text_file", {{"path", "d/n.md"}, {"content", "inside"}});
    call("write_text_file", {{"path", "e/n.md"}, {"content", "inside"}});
    deleted += call("delete_path", {{"path", "d/n.md"}}).ok;
    const auto many = call("delete_files", {{"paths", {"e/n.md"}}});
    deleted += many.ok;
    if (!many.ok)
      EXPECT_TRUE(many.error().starts_with("非法路径：") || many.error().starts_with("e/n.md: ")) << many.error();
  }
  swapper.stop();
  EXPECT_GT(swapper.swaps(), 0);
  EXPECT_GT(deleted, 0);
  EXPECT_EQ(read_text(outside / "n.md"), "secret");
  const auto trash = config.home() / "data" / "Trash";
  std::vector<std::string> trashed, records;
  for (const auto& e : fs::directory_iterator(trash / "files")) {
    EXPECT_EQ(read_text(e.path()), "inside") << e.path();
    trashed.push_back(e.path().filename().string() + ".trashinfo");
  }
  for (const auto& e : fs::directory_iterator(trash / "info")) records.push_back(e.path().filename().string());
  std::sort(trashed.begin(), trashed.end());
  std::sort(records.begin(), records.end());
  EXPECT_EQ(trashed, records);
}

}  // namespace
}  // namespace ondrix::vault
