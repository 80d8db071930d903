// Agent sessions stored as files in the workspace, through the commands.
#include "ai/sessions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::ai {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Builds a complete session document with two messages. `updated` is free text, which lets the
// list test pass values that are not timestamps.
Json session(const std::string& id, const std::string& updated, const std::string& title = "t") {
  return {{"id", id},
          {"title", title},
          {"updated", updated},
          {"messages", {{{"role", "user"}, {"content", "hi"}}, {{"role", "assistant"}, {"content", "yo"}}}}};
}

class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opens the workspace by filling the vault state directly; without this the session commands
    // answer with the "no workspace" error checked in FailuresCarryTheirMessages.
    app.state.vault.with([&](std::optional<VaultSession>& v) {
      v.emplace();
      v->root = workspace.path().string();
    });
  }
  fs::path dir() const { return workspace / ".ondrix/sessions"; }
  Reply save(const Json& doc) { return dispatcher.call("agent_session_save", {{"session", doc}}); }

  testing::IsolatedConfig isolated_config;
  testing::TempDir workspace;
  AppContext app;
  // Declared after `app`, which it is built on, so it is also destroyed before it.
  Dispatcher dispatcher{app};
};

TEST_F(SessionsTest, SaveLoadAndDeleteRoundTrip) {
  Json doc = session("s-1", "2025-01-01T00:00:00Z");
  // An unknown key is accepted on save but not stored: the file must equal the pretty dump of the
  // document without it, byte for byte.
  doc["extra"] = "ignored";
  ASSERT_TRUE(save(doc).ok);
  doc.erase("extra");
  EXPECT_EQ(read_text(dir() / "s-1.json"), dump_pretty(doc));
  EXPECT_EQ(dispatcher.call("agent_session_load", {{"id", "s-1"}}).value, doc);
  EXPECT_TRUE(dispatcher.call("agent_session_delete", {{"id", "s-1"}}).ok);
  EXPECT_FALSE(fs::exists(dir() / "s-1.json"));
  EXPECT_TRUE(dispatcher.call("agent_session_delete", {{"id", "s-1"}}).ok);  // missing: silent
  // Unlike delete, load reports a missing file, with the system's own error text after the prefix.
  EXPECT_EQ(dispatcher.call("agent_session_load", {{"id", "s-1"}}).error(),
            "读取会话失败：No such file or directory");
}

TEST_F(SessionsTest, FileNamesReplaceEveryOtherCharacter) {
  struct Case {
    std::string id;
    std::string file;
  };
  // One underscore stands for one character, not for one byte: 会话 is six bytes but gives two. The
  // four characters of "/../" give four underscores, so an id cannot name a path outside the
  // folder.
  const Case cases[] = {
      {"abc-XYZ-09", "abc-XYZ-09.json"},
      {"a.b", "a_b.json"},
      {"会话", "__.json"},
      {"a/../b c", "a____b_c.json"},
      {"é😀", "__.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_file_name(c.id), c.file) << c.id;
  // Ids that differ only in replaced characters share a file; the later save wins.
  ASSERT_TRUE(save(session("a.b", "1", "first")).ok);
  ASSERT_TRUE(save(session("a_b", "2", "second")).ok);
  // Load finds the file by the replaced name and does not compare the stored id with the one asked
  // for, so "a.b" returns the document of "a_b".
  auto loaded = dispatcher.call("agent_session_load", {{"id", "a.b"}});
  EXPECT_EQ(loaded.value["id"], "a_b");
  EXPECT_EQ(loaded.value["title"], "second");
}

TEST_F(SessionsTest, ListShowsTheFiftyNewestAndSkipsForeignFiles) {
  for (int i = 0; i < 60; ++i) {
    char updated[32];
    // The minutes are padded to two digits so that comparing the values as text gives the same
    // order as comparing the times.
    std::snprintf(updated, sizeof updated, "2025-01-01T00:%02d:00Z", i);
    ASSERT_TRUE(save(session("s" + std::to_string(i), updated)).ok);
  }
  write_text(dir() / "broken.json", "{not json");
  // This file and upper.JSON carry "9999", which would sort above the other entries if they were
  // accepted. The first has no messages, the second has an extension in the wrong case.
  write_text(dir() / "partial.json", R"({"id":"p","title":"t","updated":"9999"})");  // no messages
  write_text(dir() / "upper.JSON", dump_pretty(session("upper", "9999")));
  write_text(dir() / "other-format.json", dump_pretty(session("other", "Jan 1")));
  auto list = dispatcher.call("agent_sessions_list").value;
  // 61 files qualify, the 60 saved ones and other-format.json. After "other" at index 0 there is
  // room for 49 more, s59 down to s11.
  ASSERT_EQ(list.size(), 50u);
  // An entry holds only id, title and updated; the messages stay out of the list. The order is
  // plain text order, with no parsing of dates.
  EXPECT_EQ(list[0], Json({{"id", "other"}, {"title", "t"}, {"updated", "Jan 1"}}));  // "J" > "2"
  EXPECT_EQ(list[1]["id"], "s59");
  EXPECT_EQ(list[49]["id"], "s11");
}

TEST_F(SessionsTest, FailuresCarryTheirMessages) {
  // The message lacks `content`, and the error has to name that field after the fixed prefix.
  write_text(dir() / "bad.json", R"({"id":"bad","title":"t","updated":"u","messages":[{"role":"user"}]})");
  auto bad = dispatcher.call("agent_session_load", {{"id", "bad"}});
  EXPECT_EQ(bad.error().rfind("解析会话失败：", 0), 0u) << bad.error();
  EXPECT_NE(bad.error().find("content"), std::string::npos) << bad.error();

  // `updated` is missing here, so the document is refused as a bad argument and the error names
  // the argument and the command.
  auto missing = save({{"id", "x"}, {"title", "t"}, {"messages", Json::array()}});
  EXPECT_EQ(missing.error().rfind("invalid args `session` for command `agent_session_save`: ", 0), 0u)
      << missing.error();

  // The metadata folder is a file: the sessions folder cannot be created.
  testing::TempDir other;
  write_text(other / ".ondrix", "a file");
  app.state.vault.with([&](std::optional<VaultSession>& v) { v->root = other.path().string(); });
  EXPECT_EQ(save(session("x", "1")).error().rfind("创建会话目录失败：", 0), 0u);
  // The list does not report the unusable folder as an error; it is simply empty.
  EXPECT_EQ(dispatcher.call("agent_sessions_list").value, Json::array());

  app.state.vault.with([](std::optional<VaultSession>& v) { v.reset(); });
  // Save is left out because it takes a `session` argument instead of an id.
  for (const auto* cmd : {"agent_sessions_list", "agent_session_load", "agent_session_delete"})
    EXPECT_EQ(dispatcher.call(cmd, {{"id", "x"}}).error(), "尚未打开工作区") << cmd;
}

// Pipes, devices and links in the sessions folder are skipped without
// blocking; the list still shows the real sessions.
TEST_F(SessionsTest, SpecialFilesInTheFolderNeverBlockTheList) {
  ASSERT_TRUE(save(session("real", "2024")).ok);
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the list.
  ASSERT_EQ(::mkfifo((dir() / "pipe.json").c_str(), 0600), 0);
  // Reading this link's target would never reach an end.
  fs::create_symlink("/dev/zero", dir() / "zero.json");
  // The target is a valid session in the same folder. Following the link would list "real" twice,
  // so the size check below covers this too.
  fs::create_symlink("real.json", dir() / "alias.json");
  fs::create_directories(dir() / "folder.json");
  const auto list = dispatcher.call("agent_sessions_list").value;
  ASSERT_EQ(list.size(), 1u) << list;
  EXPECT_EQ(list[0]["id"], "real");
  EXPECT_EQ(dispatcher.call("agent_session_load", {{"id", "pipe"}}).error(), "读取会话失败：not a regular file");
  EXPECT_EQ(dispatcher.call("agent_session_load", {{"id", "zero"}}).error().rfind("读取会话失败：", 0), 0u);
  EXPECT_EQ(save(session("pipe", "1")).error(), "保存会话失败：not a regular file");
  // The refused save must leave the pipe in place and not replace it with a regular file.
  EXPECT_TRUE(fs::is_fifo(dir() / "pipe.json"));
}

// A metadata folder that is a link (or holds a linked sessions folder) would
// carry the sessions anywhere: save, load and delete refuse it, nothing
// outside is written or removed, and the list is empty.
TEST_F(SessionsTest, AMetadataFolderThatIsALinkIsNeverUsed) {
  testing::TempDir elsewhere;
  write_text(elsewhere / "sessions" / "x.json", "victim");
  // Two layouts: the metadata folder itself is the link, or it is a real folder whose `sessions`
  // entry is the link. Either way x.json outside would be reachable under the session id "x".
  const std::pair<fs::path, fs::path> links[] = {
      {workspace / ".ondrix", elsewhere.path()},
      {workspace / ".ondrix" / "sessions", elsewhere / "sessions"},
  };
  for (const auto& [link, target] : links) {
    // Clears the previous round. remove_all deletes a symbolic link itself and does not follow it,
    // so `elsewhere` survives, and it accepts a path that does not exist yet.
    fs::remove_all(workspace / ".ondrix");
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    // The message names the path that is the link, which differs between the two layouts.
    const std::string shown = link == workspace / ".ondrix" ? ".ondrix" : ".ondrix/sessions";
    const std::string why = "“" + shown + "” 不是知识库内的文件夹（可能是符号链接），已拒绝使用";
    EXPECT_EQ(save(session("y", "1")).error(), "创建会话目录失败：" + why);
    EXPECT_EQ(dispatcher.call("agent_session_delete", {{"id", "x"}}).error(), "删除会话失败：" + why);
    EXPECT_EQ(dispatcher.call("agent_session_load", {{"id", "x"}}).error(), "读取会话失败：" + why);
    EXPECT_EQ(dispatcher.call("agent_sessions_list").value, Json::array());
    // Delete and load were both asked for "x" and save for "y", so these two checks show that
    // nothing was removed, overwritten or created behind the link.
    EXPECT_EQ(read_text(elsewhere / "sessions" / "x.json"), "victim");
    EXPECT_FALSE(fs::exists(elsewhere / "sessions" / "y.json"));
  }
}

}  // namespace
}  // namespace ondrix::ai
