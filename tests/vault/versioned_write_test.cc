// Writing over a note only while the disk still holds the version the page
// last read or wrote: directly, and through write_text_file's expectedHash.
#include "vault/versioned_write.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cctype>

#include "app/dispatcher.h"
#include "config/settings.h"
#include "platform/unique_fd.h"
#include "test_support.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// The function under test takes an open folder and a name inside it, so the path is split here.
// The parent folder must exist, the file need not. The descriptor is closed when the helper
// returns.
bool replace_if_unchanged(const fs::path& file, std::string_view data, std::string_view expected) {
  platform::UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return replace_file_in_if_unchanged(folder.get(), file.filename().string(), data, expected);
}
using testing::TempDir;
using testing::write_text;

TEST(VersionedWriteTest, WritesOnlyOverTheExpectedVersion) {
  TempDir dir;
  const fs::path note = dir / "note.md";
  struct Case {
    const char* name;
    const char* on_disk;  // nullptr: no file
    std::string expected;
    bool written;
  };
  // The version is compared without regard to the case of its hex digits. A deleted note matches
  // no version and is not created again. An empty version does not switch the check off: it
  // matches nothing, so the write is refused.
  const Case cases[] = {
      {"same content", "mine", content_version("mine"), true},
      {"same content, upper-case hex", "mine", [] { auto v = content_version("mine"); for (auto& c : v) c = static_cast<char>(std::toupper(c)); return v; }(), true},
      {"changed on disk", "theirs", content_version("mine"), false},
      {"deleted on disk", nullptr, content_version("mine"), false},
      {"empty version", "mine", "", false},
  };
  for (const auto& c : cases) {
    // Clears what the previous row left; removing a file that is not there is no error.
    fs::remove(note);
    if (c.on_disk) write_text(note, c.on_disk);
    EXPECT_EQ(replace_if_unchanged(note, "new", c.expected), c.written) << c.name;
    // A refused write must leave the disk as it was, whether that is the other text or no file.
    if (c.written)
      EXPECT_EQ(read_text(note), "new") << c.name;
    else if (c.on_disk)
      EXPECT_EQ(read_text(note), c.on_disk) << c.name;
    else
      EXPECT_FALSE(fs::exists(note)) << c.name;
    // Nothing is left behind beside the note.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), c.on_disk || c.written ? 1 : 0) << c.name;
  }
}

TEST(VersionedWriteTest, KeepsThePermissionBits) {
  TempDir dir;
  const fs::path note = dir / "script.sh";
  write_text(note, "old");
  // These bits, 0740, are not what a new file normally gets, so they show up afterwards only if
  // the write carries them over.
  fs::permissions(note, fs::perms::owner_all | fs::perms::group_read);
  ASSERT_TRUE(replace_if_unchanged(note, "new", content_version("old")));
  EXPECT_EQ(fs::status(note).permissions(), fs::perms::owner_all | fs::perms::group_read);
}

TEST(VersionedWriteTest, WriteTextFileRefusesToOverwriteAnOutsideChange) {
  TempDir base;
  testing::IsolatedConfig config;
  AppContext app;
  Dispatcher d{app};
  const fs::path root = base / "vault";
  fs::create_directories(root);
  // Sets the open vault directly, with nothing but its root, instead of going through open_vault.
  app.state.vault.with([&](std::optional<VaultSession>& v) {
    v.emplace();
    v->root = root.string();
  });
  write_text(root / "a.md", "read by the page");
  const auto seen = content_version("read by the page");

  // Changes the file after its version was taken, so the hash sent next is out of date.
  write_text(root / "a.md", "written by a sync");
  auto refused = d.call("write_text_file", {{"path", "a.md"}, {"content", "typed"}, {"expectedHash", seen}});
  EXPECT_EQ(refused.error(), "写入失败：文件已在磁盘上被修改，未覆盖");
  EXPECT_EQ(read_text(root / "a.md"), "written by a sync");

  // With the version now on disk the same text goes through, which shows that the refusal was due
  // to the hash alone.
  const auto theirs = content_version("written by a sync");
  ASSERT_TRUE(d.call("write_text_file", {{"path", "a.md"}, {"content", "typed"}, {"expectedHash", theirs}}).ok);
  EXPECT_EQ(read_text(root / "a.md"), "typed");
  // Without a version, and with null, a write replaces whatever is there, as always.
  ASSERT_TRUE(d.call("write_text_file", {{"path", "a.md"}, {"content", "plain"}}).ok);
  // The folder b does not exist yet, so this write has to create it as well.
  ASSERT_TRUE(d.call("write_text_file", {{"path", "b/new.md"}, {"content", "x"}, {"expectedHash", nullptr}}).ok);
  EXPECT_EQ(read_text(root / "a.md"), "plain");
  EXPECT_EQ(read_text(root / "b" / "new.md"), "x");
}

}  // namespace
}  // namespace ondrix::vault
