// Moving and zipping documents, quick operations, and page paths that try
// to leave the vault.
#include "docs_hub/doc_ops.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <regex>
#include <thread>

#include "ai/fake_provider.h"
#include "app/command_error.h"
#include "docs_fixture.h"
#include "folder_swapper.h"

namespace ondrix::docs_hub {
namespace {

namespace fs = std::filesystem;

// Exercises moving, zipping and quick operations on documents, mostly through the commands and
// sometimes through move_docs and zip_docs directly, where a test has to fix the time stamp.
// read_zip turns an archive back into ZipEntry values, so names, contents and compression can be
// compared. Two rules run through the tests: an existing file is not replaced, and a path that
// leads out of the vault is refused before anything changes. Several tests also list the vault's
// root afterwards to make sure that no partial archive stays behind.
struct ZipEntry {
  std::string name;
  std::string data;
  bool deflated;
};

// The entries of the archive at `path`, in order; fails the test when it is
// not a readable archive.
std::vector<ZipEntry> read_zip(const fs::path& path) {
  std::vector<ZipEntry> out;
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers with each other on opening, so a
  // damaged archive fails here.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(z, nullptr) << "libzip error " << err;
  // EXPECT only records the failure, and ASSERT cannot be used in a function that returns a value,
  // so the null handle has to be handled here.
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    // The name in st belongs to the open archive. It is copied into a string here, before
    // zip_close releases it.
    out.push_back({st.name, data, st.comp_method == ZIP_CM_DEFLATE});
  }
  zip_close(z);
  return out;
}

class DocOpsTest : public testing::DocsVaultTest {
 protected:
  void SetUp() override { ::setenv("no_proxy", "127.0.0.1", 1); }
  std::vector<std::string> files_in_root() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(vault.path())) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DocOpsTest, MoveFilesIntoTheCategoryFolderWithoutReplacingAnything) {
  write("notes/a.md", "a");
  write("notes/b.md", "new b");
  write("设计文档/b.md", "old b");
  write("设计文档/c.md", "c");
  open();
  // Of the four paths only two move. The missing file is skipped, 设计文档/c.md is already in the
  // folder, and b.md meets a file of the same name and gets a time stamp, as in
  // b-20240501-093000.md.
  const Json moved =
      ok("docs_move", {{"paths", Json::array({"notes/a.md", "missing.md", "设计文档/c.md", "notes/b.md"})}, {"category", "设计文档"}});
  ASSERT_EQ(moved.size(), 2u) << moved;
  EXPECT_EQ(moved[0], Json::array({"notes/a.md", "设计文档/a.md"}));
  EXPECT_EQ(moved[1][0], "notes/b.md");
  const std::string renamed = moved[1][1];
  EXPECT_TRUE(std::regex_match(renamed, std::regex(R"(设计文档/b-\d{8}-\d{6}\.md)"))) << renamed;
  EXPECT_EQ(read("设计文档/b.md"), "old b");
  EXPECT_EQ(read(renamed), "new b");
  EXPECT_EQ(read("设计文档/c.md"), "c");

  // The time-stamped name is taken too: numbered, still nothing replaced.
  const std::string stamped = renamed.substr(renamed.find('/') + 1);
  write("notes/b.md", "third b");
  write("设计文档/x.md", "x");
  // Skipping the two characters of "b-" and taking 15 gives the stamp itself: 8 digits, a dash and
  // 6 digits. Passing it in repeats the same second, so both b.md and the stamped name are taken
  // and the next name ends in -2.
  const auto again = move_docs(vault.path(), {}, {"notes/b.md"}, "设计文档", stamped.substr(2, 15)).moved;
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].second, "设计文档/b-" + stamped.substr(2, 15) + "-2.md");
  EXPECT_EQ(read(renamed), "new b");
  EXPECT_EQ(read(again[0].second), "third b");
}

TEST_F(DocOpsTest, MoveRewritesTheLinksToTheMovedNotesAfterAPlanThatChangesNothing) {
  write("notes/b.md", "# B\n[[notes/c]]\n");
  write("notes/c.md", "c\n");
  write("设计文档/c.md", "another c\n");
  // Six spellings of links to the two notes: with a path, by bare title, with a heading and label,
  // and one inside a code span, which is not a link and must stay as it is.
  write("a.md", "[[notes/b]] [[b]] [[notes/b.md#B|bee]] [[notes/c]] [[c]] `[[notes/b]]`\n");
  open();
  const Json args = {{"paths", Json::array({"notes/b.md", "notes/c.md"})}, {"category", "设计文档"}};
  const Json plan = ok("docs_move_plan", args);
  // Four links in a.md change: both path links to b and both links to c. The bare [[b]] stays,
  // because b keeps its title. The link inside b.md itself is listed under the path that note will
  // have after the move.
  EXPECT_EQ(plan["changed"], Json::parse(R"([{"path":"a.md","links":4},{"path":"设计文档/b.md","links":1}])")) << plan;
  EXPECT_EQ(plan["skipped"], Json::array());
  ASSERT_EQ(plan["moved"].size(), 2u);
  const std::string c_moved = plan["moved"][1][1];
  // Planning must leave the files and their text as they were.
  EXPECT_TRUE(exists("notes/b.md"));
  EXPECT_EQ(read("a.md"), "[[notes/b]] [[b]] [[notes/b.md#B|bee]] [[notes/c]] [[c]] `[[notes/b]]`\n");

  const Json moved = ok("docs_move", args);
  ASSERT_EQ(moved.size(), 2u) << moved;
  EXPECT_EQ(moved[0], Json::array({"notes/b.md", "设计文档/b.md"}));
  const std::string c_to = moved[1][1];
  const std::string c_link = c_to.substr(0, c_to.size() - 3);
  // The plan and the move may fall into different seconds, so their stamped names are compared
  // only up to the dash.
  EXPECT_TRUE(c_moved.starts_with("设计文档/c-") && c_to.starts_with("设计文档/c-")) << c_moved << " " << c_to;
  // A title kept stays a bare link; the stamped copy of c has a new title,
  // and a bare [[c]] that meant it could name the other c: it takes the path.
  const std::string c_title = c_link.substr(c_link.find('/') + 1);
  // Path links take the new path without .md, unless the link was written with it, and the heading
  // and label are kept. The bare link to c becomes the bare new title, such as c-20240501-093000.
  EXPECT_EQ(read("a.md"), "[[设计文档/b]] [[b]] [[设计文档/b.md#B|bee]] [[" + c_link + "]] [[" + c_title +
                              "]] `[[notes/b]]`\n");
  // A note that moves has its own links rewritten too, in its new place.
  EXPECT_EQ(read("设计文档/b.md"), "# B\n[[" + c_link + "]]\n");
  EXPECT_EQ(read("设计文档/c.md"), "another c\n");
}

TEST_F(DocOpsTest, PathsLeavingTheVaultAreRefusedBeforeAnythingChanges) {
  testing::TempDir outside;
  write("a.md", "a");
  write("notes/.keep", "");
  // A link inside the vault that leads outside: "escape/in" looks harmless as text, so the check
  // has to follow links as well as look for "..".
  fs::create_symlink(outside.path(), vault / "escape");
  open();
  struct Case {
    std::string command;
    Json args;
    std::string message;
  };
  // Covers parent steps, absolute paths and the link, both as target folder and as document. In
  // two rows a good path comes before the bad one, and the whole request must still be refused.
  const Case cases[] = {
      {"docs_move", {{"paths", Json::array({"a.md"})}, {"category", "../x"}}, "非法路径：../x"},
      {"docs_move", {{"paths", Json::array({"a.md"})}, {"category", "/etc"}}, "非法路径：/etc"},
      {"docs_move", {{"paths", Json::array({"a.md"})}, {"category", "escape/in"}}, "非法路径：escape/in"},
      {"docs_move", {{"paths", Json::array({"a.md", "../../etc/passwd"})}, {"category", "notes"}}, "非法路径：../../etc/passwd"},
      {"docs_zip", {{"entries", Json::array({Json::array({"a.md", "a"}), Json::array({"/etc/passwd", "p"})})}}, "非法路径：/etc/passwd"},
      {"docs_zip", {{"entries", Json::array({Json::array({"notes/../../x.md", "x"})})}}, "非法路径：notes/../../x.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails(c.command, c.args), c.message) << c.args;
  // a.md came first in a refused list and is still in place, so the paths are checked before the
  // first move.
  EXPECT_EQ(read("a.md"), "a");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(exists("x"));
  for (const auto& name : files_in_root()) EXPECT_FALSE(name.ends_with(".zip") || name.ends_with(".tmp")) << name;
}

TEST_F(DocOpsTest, ZipEntryNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"x", "x.md"}, {"x.md", "x.md"}, {"Plan.MD", "Plan.MD"}, {"a/b:c", "a_b_c.md"},
      {"\"*<>?\\|", "_______.md"}, {"notes.markdown", "notes.markdown.md"}, {"", ".md"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(zip_entry_name(in), out) << in;
  EXPECT_EQ(numbered_name("x.md", 2), "x-2.md");
  // The number goes before the last dot only.
  EXPECT_EQ(numbered_name("a.b.md", 3), "a.b-3.md");
}

TEST_F(DocOpsTest, ZipPacksReadableDocumentsWithNumberedRepeats) {
  write("a/x.md", "first");
  write("b/x.md", "second");
  write("c.md", std::string(100000, 'z'));
  open();
  // Each entry is a pair of path and title. The titles "x" and "x.md" both lead to x.md, so the
  // second becomes x-2.md, and the missing file is left out without using up a name.
  const std::string zip_path =
      ok("docs_zip", {{"entries", Json::array({Json::array({"a/x.md", "x"}), Json::array({"missing.md", "m"}),
                                                Json::array({"b/x.md", "x.md"}), Json::array({"c.md", "a/b:c"})})}});
  EXPECT_TRUE(std::regex_match(fs::path(zip_path).filename().string(), std::regex(R"(docs-\d{8}-\d{6}\.zip)")));
  EXPECT_EQ(fs::path(zip_path).parent_path(), vault.path());
  const auto entries = read_zip(zip_path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "x.md");
  EXPECT_EQ(entries[0].data, "first");
  EXPECT_EQ(entries[1].name, "x-2.md");
  EXPECT_EQ(entries[1].data, "second");
  EXPECT_EQ(entries[2].name, "a_b_c.md");
  EXPECT_EQ(entries[2].data.size(), 100000u);
  // Even the entry of five bytes is stored deflated; compression does not depend on size.
  for (const auto& e : entries) EXPECT_TRUE(e.deflated) << e.name;

  // Only missing files: a valid empty archive; the same second's name is
  // not replaced.
  const fs::path empty = zip_docs(vault.path(), {{"missing.md", "m"}}, "20240501-093000");
  const fs::path second = zip_docs(vault.path(), {{"missing.md", "m"}}, "20240501-093000");
  EXPECT_EQ(empty.filename(), "docs-20240501-093000.zip");
  EXPECT_EQ(second.filename(), "docs-20240501-093000-2.zip");
  EXPECT_TRUE(read_zip(empty).empty());
  // An empty request is an error, unlike the request above whose files are all missing.
  EXPECT_EQ(fails("docs_zip", {{"entries", Json::array()}}), "没有可打包的文档");
  // A pair without its title is refused with a message that names the argument.
  EXPECT_NE(fails("docs_zip", {{"entries", Json::array({Json::array({"a.md"})})}}).find("entries"), std::string::npos);
  for (const auto& name : files_in_root()) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(DocOpsTest, ZipIntoAnUnwritableFolderLeavesNothing) {
  // Permission bits do not stop root from writing, so the expected failure would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  write("a.md", "a");
  // Read and execute without write: the document can still be opened, but no archive can be
  // created beside it.
  fs::permissions(vault.path(), fs::perms::owner_read | fs::perms::owner_exec);
  try {
    zip_docs(vault.path(), {{"a.md", "a"}}, "20240501-093000");
    ADD_FAILURE() << "no error";
  } catch (const CommandError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("创建 ZIP 失败：")) << e.what();
  }
  // Restored before the listing, and so that the temporary folder can be cleaned up afterwards.
  fs::permissions(vault.path(), fs::perms::owner_all);
  EXPECT_EQ(files_in_root(), std::vector<std::string>{"a.md"});
}

TEST_F(DocOpsTest, QuickOperationChecksAndPrompt) {
  testing::FakeProvider provider;
  // The checks have an order: first the operation's name, then the key, then the open vault. Each
  // call here gets one step further than the one before.
  EXPECT_EQ(fails("docs_quick_op", {{"path", "a.md"}, {"op", "summary"}}), "未知操作：summary");
  EXPECT_EQ(fails("docs_quick_op", {{"path", "a.md"}, {"op", "summarize"}}),
            "未配置 AI API Key，请到 设置 → AI 中填写");
  config::save_settings(provider.settings());
  EXPECT_EQ(fails("docs_quick_op", {{"path", "a.md"}, {"op", "summarize"}}), "尚未打开工作区");

  std::string text;
  // Alternates a one-byte and a three-byte character: 15000 characters take 30000 bytes, and the
  // doubled text takes 60000.
  for (int i = 0; i < 15000; ++i) text += i % 2 ? "文" : "a";
  write("long.md", text + text);
  open();
  EXPECT_TRUE(fails("docs_quick_op", {{"path", "none.md"}, {"op", "todos"}}).starts_with("读取失败："));
  EXPECT_EQ(fails("docs_quick_op", {{"path", "../x.md"}, {"op", "todos"}}), "非法路径：../x.md");
  // None of the refused calls may have reached the provider.
  EXPECT_EQ(provider.requests().size(), 0u);

  provider.reply({.body = R"({"choices":[{"message":{"content":"- 要点"}}]})"});
  EXPECT_EQ(ok("docs_quick_op", {{"path", "long.md"}, {"op", "outline"}}), "- 要点");
  const Json sent = Json::parse(provider.requests().back().body);
  const std::string prompt = sent["messages"].back()["content"];
  // The document is cut to its first 40000 bytes. A pair of "a" and "文" takes 4 bytes, so that is
  // 10000 pairs or 20000 characters, and the cut falls between two characters.
  EXPECT_EQ(prompt, std::string("请为这篇文档生成一个层级大纲，每个标题附一句话说明。") + "\n\n---\n\n" +
                        (text + text).substr(0, 40000));
  // The prompt is the only message; unlike classification, no system message goes with it.
  EXPECT_EQ(sent["messages"].size(), 1u);
}

// A folder swapped again and again for a link to a folder outside while a
// document is read for a quick operation and packed: the outside file's
// text never reaches the prompt or the archive.
TEST_F(DocOpsTest, SwappingAFolderForAnOutwardLinkNeverReadsOutside) {
  testing::TempDir outside;
  testing::write_text(outside / "n.md", "secret");
  write("d/n.md", "inside");
  fs::create_symlink(outside.path(), vault / "e");
  testing::FolderSwapper swapper(vault / "d", vault / "e");
  int escapes = 0, inside = 0;
  for (int i = 0; i < 300; ++i) {
    // Reading may fail while the folder is being exchanged, and that is accepted. What counts is
    // that the outside text is never returned.
    try {
      const auto text = read_doc_for_quick_op(vault.path(), "d/n.md");
      escapes += text == "secret";
      inside += text == "inside";
    } catch (const CommandError&) {
    }
    try {
      const auto zip = zip_docs(vault.path(), {{"d/n.md", "n"}}, "20240501-093000");
      // The archive may be empty when the document could not be read at that moment, but it must
      // still open as a valid one.
      for (const auto& entry : read_zip(zip)) escapes += entry.data == "secret";
      // Removed so that the fixed stamp gives the same name in the next round and the archives do
      // not pile up.
      fs::remove(zip);
    } catch (const CommandError&) {
    }
  }
  swapper.stop();
  EXPECT_GT(swapper.swaps(), 0);
  // The count of inside reads is only printed with a failure; it is not itself a condition.
  EXPECT_EQ(escapes, 0) << inside << " reads of the document inside";
}

}  // namespace
}  // namespace ondrix::docs_hub
