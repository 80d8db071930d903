/*
 * Runs whole syncs between two temporary folders, with a real server process working on the remote
 * one, then compares the result, the progress messages and the files on disk. SyncTest::sync()
 * points the server at the remote folder and collects the progress reports for the test to read
 * afterwards. Later tests call the helpers for walking local files, checking paths and unwrapping
 * downloaded text without a server. The last two use the reference file-system server, so they
 * need node and its installed script.
 */
#include "mcp/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <thread>

#include "folder_swapper.h"
#include "mcp/client.h"
#include "mcp/local_files.h"
#include "mcp/mcp_fixture.h"
#include "mcp/probe.h"
#include "mcp/transfers.h"
#include "test_support.h"

namespace ondrix::mcp {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using testing::fixture_server;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Sorts the paths, so that a comparison does not depend on the order in which the folder was
// walked.
std::vector<std::string> paths(const std::vector<LocalFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  std::sort(out.begin(), out.end());
  return out;
}

class SyncTest : public ::testing::Test {
 protected:
  TempDir local;
  TempDir remote;
  std::vector<SyncProgress> progress;

  // Syncs once and returns the result, or lets the McpError of a failed sync through. progress is
  // added to and not cleared, so fixed indexes into it hold only for the first sync of a test. The
  // default map names no tools, which leaves them to be picked by keywords.
  McpSyncResult sync(std::vector<std::string> extra = {}, const McpToolMap& map = {}) {
    extra.insert(extra.begin(), {"--root", remote.path().string()});
    auto config = fixture_server("good", extra);
    config.tool_map = map;
    return run_sync(config, local.path(), [&](const SyncProgress& p) { progress.push_back(p); });
  }
};

TEST_F(SyncTest, UploadsAndDownloadsWholeFilesAndReportsProgress) {
  write_text(local / "only-local.md", "local");
  write_text(local / "deep/sub/note.md", "in a folder");
  write_text(local / "same.md", "12345");
  write_text(remote / "same.md", "abcde");  // same size: in step whatever the times
  write_text(remote / "far/away.md", "remote ✓");

  const auto result = sync();
  EXPECT_THAT(result.uploaded, UnorderedElementsAre("only-local.md", "deep/sub/note.md"));
  EXPECT_THAT(result.downloaded, ElementsAre("far/away.md"));
  EXPECT_TRUE(result.errors.empty());
  EXPECT_TRUE(result.skipped.empty());
  // The counts describe both sides before the transfers: same.md and far/away.md on the server and
  // three files locally, without what has just been copied.
  EXPECT_EQ(result.remote_files, 2u);
  EXPECT_EQ(result.local_files, 3u);
  EXPECT_EQ(read_text(remote / "deep/sub/note.md"), "in a folder");
  EXPECT_EQ(read_text(local / "far/away.md"), "remote ✓");
  EXPECT_EQ(read_text(local / "same.md"), "12345");

  // Two opening messages and one for each of the three transfers.
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress[0].message, "获取云端文件列表…");
  EXPECT_EQ(progress[1].message, "共 3 项待同步");
  EXPECT_EQ(progress[1].total, 3u);
  EXPECT_EQ(progress[4].message, "下载 far/away.md（本地不存在）");
  EXPECT_EQ(progress[4].done, 3u);
  // The order of the two uploads is not fixed, so the expected text takes them from the result;
  // the order of the keys is fixed.
  EXPECT_EQ(Json(result).dump(),
            R"({"uploaded":[")" + result.uploaded[0] + R"(",")" + result.uploaded[1] +
                R"("],"downloaded":["far/away.md"],"skipped":[],"errors":[],"remote_files":2,"local_files":3})");
}

TEST_F(SyncTest, NonUtf8LocalFileFailsAloneAndExcludedFoldersAreNotCounted) {
  // A UTF-8 sequence cannot begin with the byte 0x89, so this content cannot be sent as JSON text.
  write_text(local / "image.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
  write_text(local / "ok.md", "fine");
  for (const char* hidden : {".ondrix/state.json", ".git/HEAD", "node_modules/x/index.js", "Thumbs.db", "docs/.draft.md"})
    write_text(local / hidden, "never synced");

  const auto result = sync();
  EXPECT_THAT(result.uploaded, ElementsAre("ok.md"));
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_THAT(result.errors[0], StartsWith("image.png：读取本地文件失败："));
  // image.png counts as a local file although it failed; the hidden and excluded ones do not
  // count.
  EXPECT_EQ(result.local_files, 2u);
  EXPECT_FALSE(fs::exists(remote / ".git"));
}

// Remote paths that would land outside the workspace are refused before any
// tool call or local write; the rest of the sync goes on.
TEST_F(SyncTest, RemotePathsThatLeaveTheWorkspaceAreNeverTouched) {
  TempDir listing_dir;
  // The explicit length of 11 keeps the NUL byte inside the name, which would otherwise be cut to
  // "nul". "///fine.md" shows that leading slashes alone do not make a path illegal: they are
  // stripped first.
  const Json listing = Json::array({"../escape.md", "a/../../escape2.md", "\\\\server\\share.md", "C:/win.md",
                                    std::string("nul\0byte.md", 11), "///fine.md"});
  write_text(listing_dir / "listing.json", listing.dump());
  write_text(remote / "fine.md", "fine");

  const auto result = sync({"--listing", (listing_dir / "listing.json").string()});
  EXPECT_THAT(result.downloaded, ElementsAre("fine.md"));
  EXPECT_THAT(result.errors,
              UnorderedElementsAre("../escape.md：非法路径", "a/../../escape2.md：非法路径",
                                   "\\\\server\\share.md：非法路径", "C:/win.md：非法路径",
                                   std::string("nul\0byte.md：非法路径", 11 + std::string("：非法路径").size())));
  // Refused paths still count as remote files: five of them and fine.md.
  EXPECT_EQ(result.remote_files, 6u);
  // Both "../escape.md" and "a/../../escape2.md" resolve to the parent of the workspace, so that
  // is where a stray file would appear.
  EXPECT_FALSE(fs::exists(local.path().parent_path() / "escape.md"));
  EXPECT_FALSE(fs::exists(local.path().parent_path() / "escape2.md"));
}

// A local folder swapped again and again for a link to a folder outside
// while files are downloaded into it and uploaded from it: nothing is written
// outside, and nothing outside is sent.
TEST_F(SyncTest, SwappingALocalFolderForAnOutwardLinkNeverWritesOrSendsOutside) {
  TempDir outside;
  write_text(outside / "secret.md", "secret");
  write_text(local / "d" / "secret.md", "inside!");
  // The swapper keeps exchanging this link with the real folder d, so the name d leads now inside
  // the workspace and now outside it.
  fs::create_directory_symlink(outside.path(), local / "e");
  // A hundred downloads into d make it likely that some swap falls in the middle of a transfer.
  for (int i = 0; i < 100; ++i) write_text(remote / "d" / ("r" + std::to_string(i) + ".md"), "remote");
  testing::FolderSwapper swapper(local / "d", local / "e");
  const auto result = sync();
  swapper.stop();
  // Without a single swap the checks below would prove nothing.
  EXPECT_GT(swapper.swaps(), 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outside.path())) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ElementsAre("secret.md"));
  EXPECT_EQ(read_text(outside / "secret.md"), "secret");
  // Whether this file is uploaded depends on timing, so its absence is accepted. If it is there,
  // "inside!" shows that it came from the workspace, as the outside file holds "secret". Errors
  // are not checked either, since a transfer that meets the link may fail.
  if (fs::exists(remote / "d" / "secret.md")) EXPECT_EQ(read_text(remote / "d" / "secret.md"), "inside!");
}

TEST_F(SyncTest, DownloadToolChosenByKeywordsCanBeTheListTool) {
  write_text(remote / "note.md", "the note");
  const std::vector<std::string> tools = {"--tools", "readdir:list,read_file:read,write_file:write,delete_file:delete"};
  // With no map the tools are picked by keywords in their names, and here readdir, which only
  // lists, is picked for downloading.
  auto surprise = sync(tools);
  ASSERT_THAT(surprise.downloaded, ElementsAre("note.md"));
  EXPECT_THAT(read_text(local / "note.md"), StartsWith("[{\"path\": \"note.md\""));  // the listing, not the note

  // The note has to be missing locally again, so that the second sync downloads it.
  fs::remove(local / "note.md");
  McpToolMap map;
  // Naming a tool in the map settles that operation alone; the others are still picked by
  // keywords.
  map.download = "read_file";
  sync(tools, map);
  EXPECT_EQ(read_text(local / "note.md"), "the note");
}

// Several transfers are in flight at once. Answers that come newest first
// still reach their own files, a remote failure inside the window is
// reported for its file alone, folders are made before any file is sent
// into them (this server refuses a file into a missing folder), and the
// progress counts each transfer once, as it ends.
TEST_F(SyncTest, AnswersOutOfOrderAndAFailureInsideTheWindow) {
  // Path and text both follow from i, so a text in the wrong file is noticed: i = 7 gives
  // up/d1/n7.md with "up 7".
  for (int i = 0; i < 12; ++i)
    write_text(local / ("up/d" + std::to_string(i % 3) + "/n" + std::to_string(i) + ".md"), "up " + std::to_string(i));
  TempDir listing_dir;
  Json listing = Json::array();
  for (int i = 0; i < 12; ++i) {
    const std::string name = "r" + std::to_string(i) + ".md";
    if (i != 5) write_text(remote / name, "down " + std::to_string(i));
    // gone.md is listed but was not created, so its read fails on the server in the middle of the
    // batch. That leaves 11 downloads and one error.
    listing.push_back(i == 5 ? "gone.md" : name);
  }
  write_text(listing_dir / "listing.json", listing.dump());
  auto config = fixture_server(
      "reorder", {"--root", remote.path().string(), "--strict-folders", "--listing", (listing_dir / "listing.json").string(),
                  "--tools", "list_files:list,read_file:read,write_file:write,delete_file:delete,create_directory:mkdir"});

  const auto result = run_sync(config, local.path(), [&](const SyncProgress& p) { progress.push_back(p); });

  ASSERT_EQ(result.errors.size(), 1u) << ::testing::PrintToString(result.errors);
  EXPECT_THAT(result.errors[0], StartsWith("gone.md：工具 read_file 返回错误："));
  EXPECT_EQ(result.uploaded.size(), 12u);
  EXPECT_EQ(result.downloaded.size(), 11u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(read_text(remote / ("up/d" + std::to_string(i % 3) + "/n" + std::to_string(i) + ".md")),
              "up " + std::to_string(i));
    if (i != 5) EXPECT_EQ(read_text(local / ("r" + std::to_string(i) + ".md")), "down " + std::to_string(i));
  }
  std::vector<std::string> up_order, down_order;
  // Two opening messages, then 12 uploads and 12 downloads; the failed one is reported too.
  ASSERT_EQ(progress.size(), 2u + 24u);
  for (size_t i = 2; i < progress.size(); ++i) {
    // The first transfer to end is progress[2], so done runs from 1 at i = 2 to 24 at i = 25.
    EXPECT_EQ(progress[i].done, i - 1);
    const std::string& m = progress[i].message;
    // A message is a verb, a space, the path and a reason in full-width brackets. This cuts out
    // the path between the first space and the bracket: "下载 r3.md（本地不存在）" gives "r3.md".
    const std::string path = m.substr(m.find(' ') + 1, m.find("（") - m.find(' ') - 1);
    if (path == "gone.md") continue;
    (m.starts_with("上传") ? up_order : down_order).push_back(path);
  }
  EXPECT_THAT(up_order, UnorderedElementsAreArray(result.uploaded));
  EXPECT_THAT(down_order, UnorderedElementsAreArray(result.downloaded));
}

TEST_F(SyncTest, FailuresBeforeTheTransfersEndTheSync) {
  // This tool list has nothing for deleting. The sync demands such a tool before its first
  // progress report, even when no file is to be deleted.
  EXPECT_THROW(sync({"--tools", "list_files:list,read_file:read,write_file:write"}), McpError);
  try {
    run_sync(fixture_server("exit-handshake"), local.path(), [](const SyncProgress&) {});
    FAIL();
  } catch (const McpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("fatal: store is locked"));
  }
  EXPECT_TRUE(progress.empty());
}

TEST(DownloadedContent, TakesTheTextMemberOfAnObject) {
  // "content" wins over "text", but a "content" that is present and not a string ends the search,
  // and the answer is kept whole. Arrays and text that is not JSON also pass unchanged.
  EXPECT_EQ(downloaded_content(R"({"content": "a", "text": "b"})"), "a");
  EXPECT_EQ(downloaded_content(R"({"text": "b"})"), "b");
  EXPECT_EQ(downloaded_content(R"({"content": 5, "text": "b"})"), R"({"content": 5, "text": "b"})");
  EXPECT_EQ(downloaded_content("[1]"), "[1]");
  EXPECT_EQ(downloaded_content("plain text"), "plain text");
}

TEST(LocalFiles, SkipsDottedAndExcludedNamesAndLinks) {
  TempDir root;
  write_text(root / "a.md", "a");
  write_text(root / "sub/b.md", "b");
  write_text(root / "sub/node_modules/c.js", "c");
  write_text(root / ".ondrix/x.json", "x");
  fs::create_symlink(root / "a.md", root / "link.md");
  fs::create_directory_symlink(root / "sub", root / "linked-sub");
  // Links are left out even when they point inside the root, so b.md is found once, through the
  // real folder.
  EXPECT_EQ(paths(walk_local_files(root.path())), (std::vector<std::string>{"a.md", "sub/b.md"}));
  EXPECT_EQ(walk_local_files(root / "sub")[0].size, 1u);

  // A workspace whose own folder name begins with "." has no files.
  write_text(root / ".hidden-root/n.md", "n");
  EXPECT_TRUE(walk_local_files(root / ".hidden-root").empty());
  // A path with a trailing slash has an empty filename(), so the rule about the dot must not rest
  // on that alone.
  EXPECT_TRUE(walk_local_files(root / ".hidden-root/").empty());
}

TEST(LocalPlace, RefusesPathsLeavingTheRoot) {
  TempDir root;
  TempDir outside;
  fs::create_directory_symlink(outside.path(), root / "out");
  // Neither a nor b.md exists: a place still to be created is accepted.
  EXPECT_TRUE(local_place(root.path(), "a/b.md"));
  // "out/x.md" looks harmless as text and is refused because out is a link that leaves the root.
  // The elements are std::string so that the last one keeps its NUL byte.
  for (const std::string& bad : std::vector<std::string>{"../x", "a/../../x", "/abs", "\\x", "C:x", "out/x.md", "", std::string("a\0b", 3)})
    EXPECT_FALSE(local_place(root.path(), bad)) << bad;
}

TEST(ReferenceServer, TestReportsItsNameAndTools) {
  TempDir folder;
  const auto result = probe_server(testing::reference_server(folder.path()));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.server_name, "secure-filesystem-server");
  EXPECT_TRUE(result.error.empty());
  std::vector<std::string> names;
  for (const auto& t : result.tools) names.push_back(t.name);
  // Only a superset is asked for, so further tools in the package do not break the test.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"read_text_file", "write_file", "list_directory", "create_directory"}));
}

TEST(ReferenceServer, HasNoDeleteLikeToolSoItCannotBeSynced) {
  TempDir folder;
  TempDir workspace;
  try {
    run_sync(testing::reference_server(folder.path()), workspace.path(), [](const SyncProgress&) {});
    FAIL() << "synced";
  } catch (const McpError& e) {
    // The message gives the keywords that were tried and then the tools on offer. The compared
    // prefix reaches into that list, so read_file has to stay its first entry.
    EXPECT_THAT(e.what(), StartsWith("在 MCP 工具中找不到匹配「delete/remove/rm」的操作，可用工具：read_file, "));
  }
}

}  // namespace
}  // namespace ondrix::mcp
