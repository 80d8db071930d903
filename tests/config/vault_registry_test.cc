/*
 * Tests the list of known vaults and the commands that open, create, forget and close them.
 * Opening a vault records it in `vaults.json` with the time, sets it as the last vault in the
 * settings and makes it the current root, and the tests check these three states separately
 * because they can differ. The two plain tests at the end call the name and sorting helpers
 * without a dispatcher.
 */
#include "config/vault_registry.h"

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "config/settings.h"
#include "test_support.h"

namespace ondrix::config {
namespace {

using testing::read_text;
using testing::write_text;

class VaultRegistryTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  // Vault folders live in their own temporary folder, apart from the config folder that holds the
  // registry.
  testing::TempDir vaults;
  AppContext app;
  Dispatcher d{app};

  std::string make_folder(const std::string& name) {
    auto p = vaults / name;
    std::filesystem::create_directories(p);
    return p.string();
  }
  Json registry() { return d.call("list_vaults").value; }
};

TEST_F(VaultRegistryTest, OpeningRecordsTheVaultOnceAndSetsLastVault) {
  auto a = make_folder("Notes");
  auto r = d.call("open_vault", {{"path", a}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, Json({{"root", a}, {"notes", Json::array()}}));
  auto first = registry();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["name"], "Notes");
  EXPECT_EQ(d.call("get_vault_root").value, a);
  EXPECT_EQ(load_settings().last_vault, a);

  ASSERT_TRUE(d.call("open_vault", {{"path", a}}).ok);
  auto second = registry();
  ASSERT_EQ(second.size(), 1u);
  // The times are compared as strings, and equality is allowed because both opens can fall on the
  // same clock reading.
  EXPECT_GE(second[0]["last_opened"].get<std::string>(), first[0]["last_opened"].get<std::string>());
}

TEST_F(VaultRegistryTest, DifferentTextIsADifferentVaultAndNewestComesFirst) {
  auto a = make_folder("A");
  ASSERT_TRUE(d.call("open_vault", {{"path", a}}).ok);
  // Paths are compared as text, so the trailing slash makes a second entry for the same folder,
  // while the derived name is "A" for both.
  ASSERT_TRUE(d.call("open_vault", {{"path", a + "/"}}).ok);
  auto list = registry();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["path"], a + "/");
  EXPECT_EQ(list[0]["name"], "A");
  EXPECT_EQ(list[1]["path"], a);
}

TEST_F(VaultRegistryTest, OpenAndCreateRejections) {
  auto file = vaults / "plain.txt";
  write_text(file, "x");
  auto existing = make_folder("exists");
  struct Case {
    const char* command;
    std::string path;
    std::string error_prefix;
  };
  // In the last case the parent is a regular file, so creating the folder fails in the file system
  // rather than at the check for an existing path.
  const Case cases[] = {
      {"open_vault", (vaults / "missing").string(), "无法访问文件夹："},
      {"open_vault", file.string(), "所选路径不是文件夹"},
      {"create_vault", existing, "目录已存在"},
      {"create_vault", file.string(), "目录已存在"},
      {"create_vault", (file / "sub").string(), "创建失败："},
  };
  for (const auto& c : cases) {
    auto r = d.call(c.command, {{"path", c.path}});
    ASSERT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
  }
  // A refused call must leave nothing behind: no entry in the list and no open vault.
  EXPECT_EQ(registry(), Json::array());
  EXPECT_EQ(d.call("get_vault_root").value, "");
}

TEST_F(VaultRegistryTest, CreateMakesMissingParentsAndOpens) {
  // Neither `x` nor `y` exists yet, so the command has to create the whole chain.
  auto path = (vaults / "x" / "y" / "New Vault").string();
  auto r = d.call("create_vault", {{"path", path}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(registry()[0]["name"], "New Vault");
}

TEST_F(VaultRegistryTest, ForgetMovesLastVaultToTheNewestRemaining) {
  auto a = make_folder("a"), b = make_folder("b");
  ASSERT_TRUE(d.call("open_vault", {{"path", a}}).ok);
  ASSERT_TRUE(d.call("open_vault", {{"path", b}}).ok);
  // `b` was opened last, so it is the last vault; forgetting it moves that setting to `a`, and
  // forgetting `a` too leaves it unset.
  ASSERT_TRUE(d.call("forget_vault", {{"path", b}}).ok);
  EXPECT_EQ(load_settings().last_vault, a);
  EXPECT_EQ(d.call("get_vault_root").value, b);  // the open vault stays open
  ASSERT_TRUE(d.call("forget_vault", {{"path", a}}).ok);
  EXPECT_EQ(load_settings().last_vault, std::nullopt);
  EXPECT_EQ(registry(), Json::array());
}

TEST_F(VaultRegistryTest, CloseAnswersNullAndEmptiesTheRoot) {
  // Closing with nothing open succeeds and gives the same null answer as a real close.
  EXPECT_EQ(d.call("close_vault").value, nullptr);
  ASSERT_TRUE(d.call("open_vault", {{"path", make_folder("v")}}).ok);
  EXPECT_EQ(d.call("close_vault").value, nullptr);
  EXPECT_EQ(d.call("get_vault_root").value, "");
  EXPECT_EQ(d.call("read_text_file", {{"path", "a"}}).error(), "尚未打开知识库");
}

TEST_F(VaultRegistryTest, CorruptRegistryListsEmptyAndIsReplacedOnOpen) {
  // The first text is broken JSON; the second parses but its entry has no `last_opened`. Both read
  // as an empty list.
  for (auto text : {"{", R"([{"path":"/x","name":"x"}])"}) {
    write_text(config.config_dir() / "vaults.json", text);
    EXPECT_EQ(registry(), Json::array()) << text;
  }
  auto a = make_folder("a");
  ASSERT_TRUE(d.call("open_vault", {{"path", a}}).ok);
  // A size of 1 shows that the incomplete `/x` entry was not carried over into the new file.
  EXPECT_EQ(Json::parse(read_text(config.config_dir() / "vaults.json")).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(config.config_dir() / "vaults.tmp"));
}

TEST(VaultName, IsTheLastComponentOrThePathItself) {
  // A trailing slash or `/.` is ignored. `/` and `/a/..` have no usable last component, so the
  // path itself is returned, and an invalid byte becomes the three UTF-8 bytes of U+FFFD.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Notes", "Notes"}, {"/home/u/Notes/", "Notes"}, {"/home/u/Notes/.", "Notes"},
      {"/", "/"},                 {"Notes", "Notes"},          {"/a/..", "/a/.."},
      {"/tmp/\xff", "\xEF\xBF\xBD"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(vault_name(path), name) << path;
}

TEST(RecordOpen, SortsNewestFirstAndKeepsTiesInOrder) {
  std::vector<VaultEntry> list = {{"/a", "a", "2025-01-01T00:00:00+00:00"},
                                  {"/b", "b", "2025-01-01T00:00:00+00:00"}};
  // The new entry is older than both others and goes last, while `/a` and `/b` share a time and
  // keep their order.
  record_open(list, "/c", "2024-01-01T00:00:00+00:00");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, "/a");
  EXPECT_EQ(list[1].path, "/b");
  // The path is already listed, so its time is updated and it moves to the front; the size stays
  // 3.
  record_open(list, "/b", "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(list[0].path, "/b");
  EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace ondrix::config
