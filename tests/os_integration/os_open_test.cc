// Files handed over by the system, files outside any vault and the default
// applications settings.
#include "os_integration/os_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/dispatcher.h"
#include "os_integration/default_apps_settings.h"
#include "test_support.h"

namespace ondrix::os_integration {
namespace {

namespace fs = std::filesystem;
using ondrix::testing::read_text;
using ondrix::testing::write_text;

TEST(LocateInVaults, LongestRegisteredVaultHoldingTheFileElseItsFolder) {
  // Work lies inside Notes, so both hold /d/Notes/Work/a.md and the longer one wins. /d/Note is a
  // string prefix of those paths but holds none of them, because a match has to end at a folder
  // boundary. The slash after Work/ does not appear in the reported root.
  const std::vector<std::string> vaults = {"/d/Notes", "/d/Notes/Work/", "/d/Note"};
  struct Case {
    const char* file;
    const char* root;
    const char* rel;
  } cases[] = {
      {"/d/Notes/Work/a.md", "/d/Notes/Work", "a.md"},
      {"/d/Notes/x/y.md", "/d/Notes", "x/y.md"},
      {"/d/Notesy/a.md", "/d/Notesy", "a.md"},   // a name that merely starts alike
      {"/d/notes/x.md", "/d/notes", "x.md"},     // letter case names another folder here
      {"/e/Other/b.canvas", "/e/Other", "b.canvas"},
  };
  for (const auto& c : cases) {
    const auto where = locate_in_vaults(c.file, vaults);
    EXPECT_EQ(where.root, c.root) << c.file;
    EXPECT_EQ(where.rel, c.rel) << c.file;
  }
}

class OsOpenTest : public ::testing::Test {
 protected:
  Reply call(const std::string& cmd, Json args) { return dispatcher.call(cmd, std::move(args)); }
  // Members are built from top to bottom: the isolated homes exist before the AppContext, and the
  // AppContext before the dispatcher that is built on it. Destruction runs the other way round, so
  // keep this order.
  ondrix::testing::IsolatedConfig config;
  ondrix::testing::TempDir dir;
  AppContext app;
  Dispatcher dispatcher{app};
};

TEST_F(OsOpenTest, OpenPathFromOsOpensTheContainingRegisteredVault) {
  write_text(dir / "Notes" / "Work" / "a.md", "# A\n");
  const auto notes = (dir / "Notes").string(), work = (dir / "Notes" / "Work").string();
  ASSERT_TRUE(call("open_vault", {{"path", notes}}).ok);
  ASSERT_TRUE(call("open_vault", {{"path", work}}).ok);
  // Opening Notes again makes it the latest vault, so the root reported below can be Work only if
  // open_path_from_os switched to it.
  ASSERT_TRUE(call("open_vault", {{"path", notes}}).ok);

  auto r = call("open_path_from_os", {{"path", work + "/a.md"}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["root"], work);
  EXPECT_EQ(r.value["rel"], "a.md");
  // The notes are those of the vault just opened; a.md is the only one written there.
  EXPECT_EQ(r.value["notes"].size(), 1u);
  EXPECT_EQ(call("get_vault_root", {}).value, work);

  EXPECT_EQ(call("open_path_from_os", {{"path", "Notes/a.md"}}).error(), "必须使用绝对路径");
}

TEST_F(OsOpenTest, OpenAsTempEditsACopyNotTheHandedOverFile) {
  write_text(dir / "b.md", "original\n");
  auto r = call("open_as_temp", {{"path", (dir / "b.md").string()}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["rel"], "b.md");
  // The temp folder becomes the vault root, which is why the relative write below lands on the
  // copy.
  EXPECT_EQ(r.value["root"], (config.config_dir() / "temp").string());
  ASSERT_TRUE(call("write_text_file", {{"path", "b.md"}, {"content", "edited\n"}}).ok);
  EXPECT_EQ(read_text(dir / "b.md"), "original\n");
  EXPECT_EQ(read_text(config.config_dir() / "temp" / "b.md"), "edited\n");

  EXPECT_EQ(call("open_as_temp", {{"path", (dir / "missing.md").string()}}).error(), "文件不存在");
  // A relative path is refused even though the open temp vault does hold a b.md.
  EXPECT_EQ(call("open_as_temp", {{"path", "b.md"}}).error(), "文件不存在");
}

TEST_F(OsOpenTest, ExternalFilesNeedAbsolutePathsAndRoundTripBytes) {
  EXPECT_EQ(call("read_external_binary", {{"path", "a.bin"}}).error(), "必须使用绝对路径");
  EXPECT_EQ(call("write_external", {{"path", "a.txt"}, {"content", "x"}}).error(), "必须使用绝对路径");

  const auto file = (dir / "out.txt").string();
  ASSERT_TRUE(call("write_external", {{"path", file}, {"content", "中文\n"}}).ok);
  // The second text is shorter, 2 bytes after 7, so a write that failed to drop the old content
  // would leave a tail behind.
  ASSERT_TRUE(call("write_external", {{"path", file}, {"content", "é"}}).ok);  // replaces
  auto r = call("read_external_binary", {{"path", file}});
  ASSERT_TRUE(r.ok);
  // Content comes back as an array of byte values, not as text: é is the two UTF-8 bytes C3 A9.
  EXPECT_EQ(r.value, Json::array({0xC3, 0xA9}));

  // A missing parent folder is an error; it is not created on the way.
  EXPECT_TRUE(call("write_external", {{"path", (dir / "no" / "dir.txt").string()}, {"content", ""}})
                  .error()
                  .starts_with("写入失败："));
  EXPECT_FALSE(call("read_external_binary", {{"path", (dir / "none").string()}}).ok);
  EXPECT_FALSE(call("read_external_binary", {{"path", dir.path().string()}}).ok);
}

TEST(DefaultAppsSettings, PrefersTheCurrentDesktopThenAnyInstalledOne) {
  // Static storage lets the lambda read the list without capturing it; each assignment below
  // changes what counts as installed.
  static std::vector<std::string> installed;
  auto has = [](std::string_view p) { return std::find(installed.begin(), installed.end(), p) != installed.end(); };
  installed = {"gnome-control-center", "systemsettings"};
  // Both programs are installed, so the desktop's name alone decides.
  EXPECT_EQ(default_apps_settings_command("KDE", has), (std::vector<std::string>{"systemsettings", "kcm_componentchooser"}));
  // The desktop may be a colon-separated list; here its second name is the one that matches.
  EXPECT_EQ(default_apps_settings_command("ubuntu:GNOME", has),
            (std::vector<std::string>{"gnome-control-center", "default-apps"}));
  installed = {"xfce4-mime-settings"};
  // The running desktop's own program is absent, so another desktop's is taken, with that
  // program's own arguments.
  EXPECT_EQ(default_apps_settings_command("GNOME", has), (std::vector<std::string>{"xfce4-mime-settings"}));
  installed = {};
  EXPECT_EQ(default_apps_settings_command("GNOME", has), std::nullopt);
}

TEST_F(OsOpenTest, OpenDefaultAppsSettingsFailsClearlyWithoutASettingsProgram) {
  // Kept as a copy, because the pointer from getenv may not survive the setenv below.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.path().c_str(), 1);
  // PATH names an empty folder during this call, so no settings program can be found.
  const auto r = call("open_default_apps_settings", {});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(r.error().starts_with("Open settings failed: ")) << r.error();
}

// Pipes and devices are refused at once, for reading and for writing; large
// files are refused by their size.
TEST_F(OsOpenTest, ExternalFilesRefusePipesDevicesAndHugeFiles) {
  const auto fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Nobody has the other end open, so an ordinary blocking open would hang here; getting an answer
  // at all is part of the check.
  EXPECT_EQ(call("read_external_binary", {{"path", fifo}}).error(), "not a regular file");
  EXPECT_EQ(call("read_external_binary", {{"path", "/dev/zero"}}).error(), "not a regular file");
  EXPECT_EQ(call("write_external", {{"path", fifo}, {"content", "x"}}).error(), "写入失败：not a regular file");
  EXPECT_EQ(call("write_external", {{"path", "/dev/null"}, {"content", "x"}}).error(), "写入失败：not a regular file");
  // Still a pipe, so no regular file was renamed over it.
  EXPECT_TRUE(fs::is_fifo(fifo));
  const auto huge = (dir / "huge.bin").string();
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
    // Sets the length to 1 TiB without writing data, so the file takes up almost no disk space.
    // The cast comes before the shift because a plain int cannot hold 1 << 40.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
    ::close(fd);
  }
  EXPECT_EQ(call("read_external_binary", {{"path", huge}}).error(), "文件过大：1.0 TiB");
  // A replaced file keeps its mode.
  const auto kept = (dir / "kept.txt").string();
  write_text(kept, "a");
  // Tighter than the mode new files usually get, so a replacement created with default permissions
  // would be noticed.
  ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
  ASSERT_TRUE(call("write_external", {{"path", kept}, {"content", "b"}}).ok);
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0600));
  EXPECT_EQ(read_text(kept), "b");
}

}  // namespace
}  // namespace ondrix::os_integration
