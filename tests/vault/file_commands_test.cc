// The vault file commands through the real dispatcher, on real folders and
// the real freedesktop trash (kept inside a temporary XDG_DATA_HOME).
#include "build_paths.h"
#include "vault/file_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <regex>
#include <set>

#include "app/dispatcher.h"
#include "config/settings.h"
#include "test_support.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Gives each test an open session on an empty vault, with a sibling folder holding secret.txt as
// the thing that must not be reached. Commands go through call() and the dispatcher, and the tests
// then inspect the real folders. Member order matters: later members are initialized from earlier
// ones and destroyed before them.
class FileCommandsTest : public ::testing::Test {
 protected:
  // Puts a session straight into the application state with just its root set, so no command for
  // opening a vault has to run first.
  void SetUp() override {
    fs::create_directories(root);
    write_text(outside / "secret.txt", "secret");
    app.state.vault.with([&](std::optional<VaultSession>& v) {
      v.emplace();
      v->root = root.string();
    });
  }

  // The default is an empty object, for commands that take no arguments.
  Reply call(const std::string& command, Json args = Json::object()) {
    return d.call(command, std::move(args));
  }

  // Declared first so that the environment variables are set before the application context and
  // dispatcher are constructed.
  testing::IsolatedConfig config;  // the trash lives below its XDG_DATA_HOME
  fs::path trash = config.home() / "data" / "Trash";
  TempDir base;
  fs::path root = base / "vault";
  fs::path outside = base / "outside";
  AppContext app;
  // Built from app, so it must stay below it.
  Dispatcher d{app};
};

// Every command that takes a path, with `rel` in the path argument.
std::vector<std::pair<std::string, Json>> commands_with_path(const std::string& rel) {
  // The other arguments are valid, so a refusal can come from the path alone. The import list is
  // empty, which means the target folder must be refused even when there is nothing to copy.
  return {
      {"read_text_file", {{"path", rel}}},
      {"write_text_file", {{"path", rel}, {"content", "x"}}},
      {"list_dir", {{"path", rel}}},
      {"create_folder", {{"parent", rel}, {"name", "n"}}},
      {"create_note", {{"folder", rel}, {"title", "t"}, {"content", nullptr}}},
      {"rename_path", {{"path", rel}, {"newName", "n"}}},
      {"delete_path", {{"path", rel}}},
      {"delete_files", {{"paths", {rel}}}},
      {"duplicate_file", {{"path", rel}}},
      {"import_files", {{"folder", rel}, {"paths", Json::array()}}},
      {"path_exists", {{"path", rel}}},
  };
}

TEST_F(FileCommandsTest, NoPathArgumentReachesOutsideTheVault) {
  // Covers climbing with either separator, climbing back out of a folder that does not exist,
  // absolute paths and drive prefixes. The last entry is given its length, 4, because a plain C
  // string would end at the NUL and lose the x.
  const std::string refused[] = {
      "../outside/secret.txt", "..\\outside\\secret.txt", "a/../../outside/secret.txt",
      (outside / "secret.txt").string(), "\\outside", "C:", "C:secret.txt", "C:\\outside",
      std::string("..\0x", 4)};
  for (const auto& rel : refused)
    for (const auto& [command, args] : commands_with_path(rel))
      // A message is C text: it ends at a NUL of the argument.
      EXPECT_EQ(call(command, args).error(), "非法路径：" + rel.substr(0, rel.find('\0')))
          << command << " " << rel;
  // The error text alone would not show that nothing happened first. The outside folder must still
  // hold its one file, and the vault must have gained no parent folders or notes.
  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
  EXPECT_TRUE(fs::is_empty(root));
}

// A link inside the vault that points out of it: what it leads to is refused
// like "..", for reading as well as writing; the link itself is an entry of
// the vault that can be listed, renamed and deleted.
TEST_F(FileCommandsTest, LinksOutOfTheVaultAreNotFollowed) {
  // One link leads to a folder, one to an existing file and one to a name that does not exist yet.
  // Writing through the last would create planted.md outside the vault.
  fs::create_symlink(outside, root / "out");
  fs::create_symlink(outside / "secret.txt", root / "s.md");
  fs::create_symlink(outside / "planted.md", root / "dangling.md");
  // Includes names that do not exist behind the link, also one in a missing subfolder, so the
  // check cannot depend on the final target being there.
  const std::string through_links[] = {"out", "out/secret.txt", "out/new.md", "out/sub/new.md"};
  for (const auto& rel : through_links)
    for (const auto& [command, args] : commands_with_path(rel)) {
      // The link itself may be renamed or deleted (tested below).
      if (rel == "out" && (command == "rename_path" || command.starts_with("delete"))) continue;
      // The message repeats the path as the caller gave it, not the place the link leads to.
      EXPECT_EQ(call(command, args).error(), "非法路径：" + rel) << command << " " << rel;
    }
  for (auto command : {"read_text_file", "duplicate_file", "path_exists"})
    EXPECT_EQ(call(command, {{"path", "s.md"}}).error(), "非法路径：s.md") << command;
  // The dangling link must be refused as well, although its target cannot be found.
  for (auto rel : {"s.md", "dangling.md"})
    EXPECT_EQ(call("write_text_file", {{"path", rel}, {"content", "x"}}).error(),
              std::string("非法路径：") + rel);
  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "planted.md"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);

  // The link to a folder sorts between dangling.md and s.md, at index 1. Had it been followed, it
  // would count as a folder and come first.
  auto listing = call("list_dir", {{"path", nullptr}}).value;
  EXPECT_EQ(listing[1], Json({{"name", "out"}, {"path", "out"}, {"is_dir", false}, {"kind", "other"}}));
  // Renaming acts on the link and keeps its extension: s.md with the new name t becomes t.md,
  // still a link.
  EXPECT_EQ(call("rename_path", {{"path", "s.md"}, {"newName", "t"}}).value, "t.md");
  EXPECT_TRUE(fs::is_symlink(root / "t.md"));
  ASSERT_TRUE(call("delete_path", {{"path", "out"}}).ok);
  // symlink_status looks at the entry itself, whereas a plain exists() would follow a link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "out")));
  // The trash receives the link, not a copy of the folder behind it, and the secret stays where it
  // was.
  EXPECT_TRUE(fs::is_symlink(trash / "files" / "out"));
  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
}

TEST_F(FileCommandsTest, LinksInsideTheVaultWork) {
  write_text(root / "notes" / "a.md", "A");
  // A relative target is resolved from the folder that holds the link, here the vault root.
  fs::create_symlink("notes", root / "inner");
  fs::create_symlink("notes/a.md", root / "alias.md");
  EXPECT_EQ(call("read_text_file", {{"path", "inner/a.md"}}).value, "A");
  // Renaming a new file over alias.md would replace the link and leave a.md with its old text, so
  // the write has to reach the target.
  ASSERT_TRUE(call("write_text_file", {{"path", "alias.md"}, {"content", "B"}}).ok);
  EXPECT_TRUE(fs::is_symlink(root / "alias.md"));  // written through, still a link
  EXPECT_EQ(read_text(root / "notes" / "a.md"), "B");
  // The answer keeps the caller's route through inner, although the file lands in notes.
  EXPECT_EQ(call("create_note", {{"folder", "inner"}, {"title", "n"}, {"content", "c"}}).value,
            "inner/n.md");
  EXPECT_EQ(read_text(root / "notes" / "n.md"), "c");
}

TEST_F(FileCommandsTest, TheRootItselfIsGuarded) {
  write_text(root / "a.md", "a");
  // Four spellings of the root, including the empty string and a backslash form, must be
  // recognized as the same folder.
  for (std::string rel : {"", ".", "./", ".\\"}) {
    EXPECT_EQ(call("delete_path", {{"path", rel}}).error(), "不能删除知识库根目录") << rel;
    EXPECT_EQ(call("rename_path", {{"path", rel}, {"newName", "x"}}).error(), "非法路径：" + rel);
    EXPECT_EQ(call("read_text_file", {{"path", rel}}).error(), "读取失败：Is a directory");
    EXPECT_EQ(call("write_text_file", {{"path", rel}, {"content", ""}}).error(),
              "写入失败：Is a directory");
    EXPECT_EQ(call("duplicate_file", {{"path", rel}}).error(), "复制失败：Is a directory");
    EXPECT_EQ(call("path_exists", {{"path", rel}}).value, true);
  }
  // In a list the root entries are passed over without an error, and a.md between them is still
  // deleted and reported.
  EXPECT_EQ(call("delete_files", {{"paths", {"", "a.md", "."}}}).value, Json({"a.md"}));
  EXPECT_TRUE(fs::exists(root));
  // Counting the siblings shows that no renamed or duplicated vault appeared next to the original.
  EXPECT_EQ(std::distance(fs::directory_iterator(base.path()), {}), 2);  // vault, outside
}

TEST_F(FileCommandsTest, WriteAndReadText) {
  // Mixed separators are accepted, and the missing parent folders are created by the write.
  ASSERT_TRUE(call("write_text_file", {{"path", "notes\\deep/a.md"}, {"content", "你好"}}).ok);
  EXPECT_EQ(read_text(root / "notes" / "deep" / "a.md"), "你好");
  EXPECT_EQ(call("read_text_file", {{"path", "./notes/deep/a.md"}}).value, "你好");

  // A mode other than the usual default shows that rewriting a file keeps its permissions, even if
  // its content is replaced by way of a new file.
  fs::permissions(root / "notes" / "deep" / "a.md", fs::perms(0640));
  ASSERT_TRUE(call("write_text_file", {{"path", "notes/deep/a.md"}, {"content", "second"}}).ok);
  EXPECT_EQ(read_text(root / "notes" / "deep" / "a.md"), "second");
  EXPECT_EQ(fs::status(root / "notes" / "deep" / "a.md").permissions(), fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "notes" / "deep"), {}), 1);  // no temp left

  // Reading refuses invalid UTF-8 instead of substituting characters, since a later save would
  // then write the substitutes into the file.
  write_text(root / "bin.md", "ok\xff");
  EXPECT_EQ(call("read_text_file", {{"path", "bin.md"}}).error(), "读取失败：invalid UTF-8 data");
  EXPECT_EQ(call("read_text_file", {{"path", "gone.md"}}).error(),
            "读取失败：No such file or directory");
  ::mkfifo((root / "pipe.md").c_str(), 0600);  // must not block
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a wrong
  // order of checks would show up as a hang.
  EXPECT_EQ(call("read_text_file", {{"path", "pipe.md"}}).error(), "读取失败：not a regular file");

  // A regular file stands where a parent folder is needed. rfind with position 0 is a prefix test,
  // so the system's part of the message is left open.
  write_text(root / "file", "");
  EXPECT_EQ(call("write_text_file", {{"path", "file/a.md"}, {"content", ""}}).error().rfind(
                "创建目录失败：", 0),
            0u);
  fs::create_directories(root / "dir.md");
  EXPECT_EQ(call("write_text_file", {{"path", "dir.md"}, {"content", ""}}).error(),
            "写入失败：Is a directory");
}

TEST_F(FileCommandsTest, ListDirOrdersFoldersFirstAndHidesToolFolders) {
  // The names mix upper and lower case, dot folders that are hidden and one, .obsidian-like, that
  // is not, so matching by a leading dot or a partial name would fail.
  for (auto d : {"B", "a", "C", ".ondrix", ".git", ".obsidian-like"}) fs::create_directories(root / d);
  for (auto f : {"z.md", "Thumbs.db", ".hidden", "img.PNG", "b.canvas", "Ä.md"})
    write_text(root / f, "");
  write_text(root / "a" / "inside.md", "");
  auto names = [](const Json& listing) {
    std::vector<std::string> out;
    for (const auto& item : listing) out.push_back(item["name"]);
    return out;
  };
  auto listing = call("list_dir", {{"path", nullptr}}).value;
  // Folders come before files, and within each group case is ignored: a, B, C. The name Ä.md
  // follows z.md, so it is not sorted as a plain A.
  EXPECT_EQ(names(listing), (std::vector<std::string>{".obsidian-like", "a", "B", "C", ".hidden",
                                                      "b.canvas", "img.PNG", "z.md", "Ä.md"}));
  EXPECT_EQ(listing[1], Json({{"name", "a"}, {"path", "a"}, {"is_dir", true}, {"kind", "dir"}}));
  // The kind comes from the extension regardless of case, so .PNG is an image.
  EXPECT_EQ(listing[6], Json({{"name", "img.PNG"}, {"path", "img.PNG"}, {"is_dir", false}, {"kind", "image"}}));
  // The trailing backslash is dropped and the answer uses forward slashes. The file was absent
  // from the root listing because a listing does not descend.
  EXPECT_EQ(call("list_dir", {{"path", "a\\"}}).value,
            Json::parse(R"([{"name":"inside.md","path":"a/inside.md","is_dir":false,"kind":"md"}])"));
  EXPECT_EQ(call("list_dir", {{"path", "z.md"}}).error(), "读取目录失败：Not a directory");
  EXPECT_EQ(call("list_dir", {{"path", "nope"}}).error(), "读取目录失败：No such file or directory");
}

TEST_F(FileCommandsTest, CreateNoteAndFolderPickFreeSafeNames) {
  // The rows run in order in one vault, so the repeated title finds its name taken and gets 2.
  // Slash and colon become hyphens, a title of blanks and dots falls back to a default name, and
  // Plan.MD gets no second extension.
  const std::pair<Json, std::string> notes[] = {
      {{{"title", "a/b:c"}}, "a-b-c.md"},
      {{{"title", "a/b:c"}}, "a-b-c 2.md"},
      {{{"title", "  ...  "}}, "未命名.md"},
      {{{"title", "Plan.MD"}}, "Plan.MD"},
      {{{"title", "x"}, {"folder", "new\\deep"}}, "new/deep/x.md"},
  };
  for (const auto& [args, expected] : notes) {
    Json a = args;
    // A null folder means the vault root, and null content gives an empty file.
    if (!a.contains("folder")) a["folder"] = nullptr;
    a["content"] = nullptr;
    EXPECT_EQ(call("create_note", a).value, expected) << a.dump();
    EXPECT_EQ(read_text(root / expected), "");
  }
  EXPECT_EQ(call("create_note", {{"folder", nullptr}, {"title", "c"}, {"content", "body"}}).value, "c.md");
  EXPECT_EQ(read_text(root / "c.md"), "body");
  write_text(root / "file", "");
  // The content is left out here, and the failure is still about the folder, so a missing content
  // is accepted.
  EXPECT_EQ(call("create_note", {{"folder", "file"}, {"title", "t"}}).error().rfind("创建目录失败：", 0), 0u);

  // The first free name is used: the bare one, then 2, then 3.
  for (auto expected : {"Folder", "Folder 2", "Folder 3"})
    EXPECT_EQ(call("create_folder", {{"parent", nullptr}, {"name", "Folder"}}).value, expected);
  // The missing parents p and q are created, and the question mark is replaced by a hyphen.
  EXPECT_EQ(call("create_folder", {{"parent", "p/q"}, {"name", "?"}}).value, "p/q/-");
  EXPECT_TRUE(fs::is_directory(root / "p" / "q" / "-"));
  EXPECT_EQ(call("create_folder", {{"parent", "file"}, {"name", "x"}}).error().rfind("创建失败：", 0), 0u);
}

TEST_F(FileCommandsTest, RenameKeepsTheExtensionAndNeverReplaces) {
  write_text(root / "x" / "Plan.md", "plan");
  write_text(root / "x" / "Other.md", "other");
  fs::create_directories(root / "a.b");
  // The first five rows form a chain, each renaming what the row before produced, so their order
  // matters. A new name that already ends in .md in some case is kept. Ideas.txt does not, so it
  // becomes Ideas.txt.md. The last row shows that a folder keeps its ending too.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"x/Plan.md", "Ideas", "x/Ideas.md"},
      {"x/Ideas.md", "ideas.MD", "x/ideas.MD"},
      {"x\\ideas.MD", "Ideas.txt", "x/Ideas.txt.md"},
      {"x/Ideas.txt.md", "Other", "x/Other 2.md"},
      {"x/Other 2.md", "Other 2.md", "x/Other 2 2.md"},  // its own name counts as taken
      {"a.b", "c", "c.b"},
  };
  for (const auto& [from, name, to] : cases)
    EXPECT_EQ(call("rename_path", {{"path", from}, {"newName", name}}).value, to) << from;
  // The original text has travelled through five renames, and the note whose name was wanted in
  // the fourth is untouched.
  EXPECT_EQ(read_text(root / "x" / "Other 2 2.md"), "plan");
  EXPECT_EQ(read_text(root / "x" / "Other.md"), "other");
  EXPECT_EQ(call("rename_path", {{"path", "x/gone.md"}, {"newName", "y"}}).error(), "文件不存在");
}

TEST_F(FileCommandsTest, DuplicateAddsTheCopyMarker) {
  write_text(root / "Plan.md", "p");
  write_text(root / "README", "r");
  fs::create_directories(root / "dir");
  // The marker goes before the extension, and a second copy adds its number after the marker.
  // README has no extension, so the marker ends the name.
  EXPECT_EQ(call("duplicate_file", {{"path", "Plan.md"}}).value, "Plan 副本.md");
  EXPECT_EQ(call("duplicate_file", {{"path", "Plan.md"}}).value, "Plan 副本 2.md");
  EXPECT_EQ(read_text(root / "Plan 副本 2.md"), "p");
  EXPECT_EQ(call("duplicate_file", {{"path", "README"}}).value, "README 副本");
  EXPECT_EQ(call("duplicate_file", {{"path", "dir"}}).error(), "复制失败：Is a directory");
  // The refusal must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(root / "dir 副本"));
  EXPECT_EQ(call("duplicate_file", {{"path", "gone.md"}}).error(), "文件不存在");
}

TEST_F(FileCommandsTest, ImportCopiesAbsoluteSourcesOnly) {
  write_text(outside / "a:b.pdf", "pdf");
  // The relative path, the missing file and the drive path, which is not absolute on Linux, are
  // skipped without an error. The same file listed twice gives two copies, the second numbered.
  const Json sources = {"relative/a.pdf", (outside / "missing.pdf").string(),
                        (outside / "a:b.pdf").string(), (outside / "a:b.pdf").string(),
                        "C:\\x\\a.pdf"};
  EXPECT_EQ(call("import_files", {{"folder", "in/box"}, {"paths", sources}}).value,
            Json({"in/box/a-b.pdf", "in/box/a-b 2.pdf"}));
  EXPECT_EQ(read_text(root / "in" / "box" / "a-b 2.pdf"), "pdf");
  // The path / has no file name to put in the message, so a general label takes its place. The
  // next check shows the usual form with the last path component.
  EXPECT_EQ(call("import_files", {{"folder", nullptr}, {"paths", {"/"}}}).error(),
            "复制 导入文件 失败：Is a directory");
  EXPECT_EQ(call("import_files", {{"folder", nullptr}, {"paths", {outside.string()}}}).error(),
            "复制 outside 失败：Is a directory");
  // The failed imports left nothing in the vault root.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 1);  // only "in"
}

TEST_F(FileCommandsTest, SaveImageNamesTheFileFromTheClock) {
  config::AppSettings settings;
  // The bytes E3 80 80 are the ideographic space U+3000, which has to be trimmed like an ASCII
  // blank. With nothing left, the folder falls back to assets.
  settings.attachments_dir = " \xE3\x80\x80 ";  // nothing left after trimming
  config::save_settings(settings);
  // The data contains a zero byte and 255, so treating it as C text or as UTF-8 would damage it.
  const Json bytes = {0x89, 'P', 'N', 'G', 0, 255};
  // The extension loses its leading dot and is put in lower case: .JPG gives .jpg.
  auto first = call("save_image", {{"data", bytes}, {"ext", ".JPG"}}).value.get<std::string>();
  EXPECT_TRUE(std::regex_match(first, std::regex("assets/Pasted image \\d{14}\\.jpg"))) << first;
  // The explicit length of 6 keeps the zero byte in the expected string.
  EXPECT_EQ(read_text(root / first), std::string("\x89PNG\0\xff", 6));
  // An empty extension means png.
  auto second = call("save_image", {{"data", bytes}, {"ext", ""}}).value.get<std::string>();
  EXPECT_TRUE(std::regex_match(second, std::regex("assets/Pasted image \\d{14}\\.png"))) << second;

  // Blanks and outer slashes are stripped, which makes the setting a path inside the vault rather
  // than an absolute one.
  settings.attachments_dir = " /media/files/ ";
  config::save_settings(settings);
  auto third = call("save_image", {{"data", bytes}, {"ext", "png"}}).value.get<std::string>();
  EXPECT_TRUE(third.starts_with("media/files/Pasted image ")) << third;

  for (auto dir : {"../x", "C:/x"}) {
    settings.attachments_dir = dir;
    config::save_settings(settings);
    // The message shows the configured folder, since that is the value the user has to correct.
    EXPECT_EQ(call("save_image", {{"data", bytes}, {"ext", "png"}}).error(),
              std::string("非法路径：") + dir);
  }
  // The folder setting is still C:/x at this point, yet the error names the extension, so the
  // extension is checked first.
  EXPECT_EQ(call("save_image", {{"data", bytes}, {"ext", "./../x"}}).error(), "非法路径：./../x");
  // A regular file occupies the attachment folder's name, so the folder cannot be created.
  settings.attachments_dir = "file";
  config::save_settings(settings);
  write_text(root / "file", "");
  EXPECT_EQ(call("save_image", {{"data", bytes}, {"ext", "png"}}).error().rfind("创建附件目录失败：", 0), 0u);
}

TEST_F(FileCommandsTest, SaveImageNumbersASecondImageInTheSameSecond) {
  // Both names are taken for every second of the next minute, so the result
  // does not depend on when the command runs.
  const auto now = std::chrono::system_clock::now();
  // Occupies the unnumbered name for 60 successive seconds, beginning with the current one. The
  // stamp is in local time, as the command's must be for the names to collide.
  for (int s = 0; s < 60; ++s) {
    std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // The stamp needs 14 digits and a terminating NUL, well within 32 bytes.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    write_text(root / "assets" / ("Pasted image " + std::string(stamp) + ".png"), "old");
  }
  auto saved = call("save_image", {{"data", {1}}, {"ext", "png"}}).value.get<std::string>();
  EXPECT_TRUE(std::regex_match(saved, std::regex("assets/Pasted image \\d{14} 2\\.png"))) << saved;
}

TEST_F(FileCommandsTest, ListAllFilesWithMtimeSkipsToolFoldersNewestFirst) {
  // Sets the time after writing, because the write itself would stamp the file with the current
  // time.
  auto file = [&](const std::string& rel, int64_t mtime) {
    write_text(root / rel, "");
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, (root / rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  file("old.md", 1000);
  file("sub/new.canvas", 3000);
  file("sub/pic.webp", 2000);
  file("same.graph", 2000);
  file("before-1970.md", -5);
  // These get the latest time, 5000, so one that slipped through would take the first place as
  // well as change the count. They cover tool folders, dot names at two depths and a file type
  // that is not listed.
  for (auto hidden : {".git/x.md", ".ondrix/x.md", "node_modules/x.md", "sub/.h/x.md", ".x.md",
                      "Thumbs.db", "notes.txt"})
    file(hidden, 5000);
  // The link has a listed extension and a valid target inside the vault, but is still left out.
  fs::create_symlink(root / "old.md", root / "link.md");
  auto stamps = call("list_all_files_with_mtime").value;
  // Stops the test on a wrong count, because the checks below index into the list.
  ASSERT_EQ(stamps.size(), 5u) << stamps.dump();
  EXPECT_EQ(stamps[0], Json({{"path", "sub/new.canvas"}, {"mtime", 3000}, {"kind", "canvas"}}));
  EXPECT_EQ(stamps[3], Json({{"path", "old.md"}, {"mtime", 1000}, {"kind", "md"}}));
  // A time before 1970 is reported as 0: the file was stamped -5.
  EXPECT_EQ(stamps[4], Json({{"path", "before-1970.md"}, {"mtime", 0}, {"kind", "md"}}));
  // Both files have time 2000 and their order is not fixed, so they are compared as a set.
  std::set<std::string> middle = {stamps[1]["path"], stamps[2]["path"]};
  EXPECT_EQ(middle, (std::set<std::string>{"sub/pic.webp", "same.graph"}));
}

TEST_F(FileCommandsTest, PathExists) {
  write_text(root / "a.md", "");
  // A path below a regular file, a.md/x, counts as missing and not as an error.
  const std::pair<std::string, bool> cases[] = {
      {"", true}, {"a.md", true}, {".\\a.md", true}, {"gone.md", false}, {"a.md/x", false}};
  for (const auto& [rel, exists] : cases)
    EXPECT_EQ(call("path_exists", {{"path", rel}}).value, exists) << rel;
  // A path outside the vault is an error rather than false, so the answer tells nothing about what
  // exists there.
  EXPECT_EQ(call("path_exists", {{"path", "../x"}}).error(), "非法路径：../x");
}

TEST_F(FileCommandsTest, DeleteMovesToTheTrash) {
  write_text(root / "notes" / "deleted-note.md", "a");
  write_text(root / "folder" / "inner.md", "inner");
  // The trashed file is stored under its bare name, without its vault folder; the matching
  // .trashinfo file records where it came from.
  ASSERT_TRUE(call("delete_path", {{"path", "notes\\deleted-note.md"}}).ok);
  ASSERT_TRUE(call("delete_path", {{"path", "folder"}}).ok);
  EXPECT_FALSE(fs::exists(root / "notes" / "deleted-note.md"));
  EXPECT_FALSE(fs::exists(root / "folder"));
  EXPECT_EQ(read_text(trash / "files" / "deleted-note.md"), "a");
  // A folder moves as one entry with its content inside.
  EXPECT_EQ(read_text(trash / "files" / "folder" / "inner.md"), "inner");
  auto info = read_text(trash / "info" / "deleted-note.md.trashinfo");
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
  EXPECT_NE(info.find("deleted-note.md"), std::string::npos) << info;
}

TEST_F(FileCommandsTest, DeleteFilesReportsEachFailureAndKeepsTheRest) {
  write_text(root / "b.md", "b");
  write_text(root / "c.md", "c");
  // The missing file stands in the middle, so c.md shows that the work goes on after a failure.
  auto r = call("delete_files", {{"paths", {"b.md", "gone.md", "c.md"}}});
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(r.error().starts_with("gone.md: ")) << r.error();
  // Failures are joined with a semicolon and a blank, so its absence means that a single one was
  // reported.
  EXPECT_EQ(r.error().find("; "), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(root / "b.md"));
  EXPECT_FALSE(fs::exists(root / "c.md"));
  EXPECT_EQ(read_text(trash / "files" / "c.md"), "c");

  write_text(root / "d.md", "d");
  // A refused path, unlike a missing file, becomes the whole error: there is no path prefix and no
  // entry for d2.md after it.
  EXPECT_EQ(call("delete_files", {{"paths", {"d.md", "../x", "d2.md"}}}).error(), "非法路径：../x");
  EXPECT_FALSE(fs::exists(root / "d.md"));  // handled before the refusal: stays deleted
  EXPECT_EQ(call("delete_files", {{"paths", Json::array()}}).value, Json::array());
}

// When no trash can take an entry it stays: nothing is deleted for good.
TEST_F(FileCommandsTest, DeleteFailsWhenNoTrashCanTakeTheFile) {
  write_text(root / "a.md", "keep");
  fs::create_directories(root / "dir");
  // With a regular file in place of the trash folder, the folders needed below it cannot be
  // created.
  write_text(trash, "a file where the trash folder belongs");
  EXPECT_EQ(call("delete_path", {{"path", "a.md"}}).error(), "删除失败：Not a directory");
  // Both failures are reported in the order of the request, for a folder as well as for a file.
  EXPECT_EQ(call("delete_files", {{"paths", {"a.md", "dir"}}}).error(),
            "a.md: Not a directory; dir: Not a directory");
  EXPECT_EQ(read_text(root / "a.md"), "keep");
  EXPECT_TRUE(fs::is_directory(root / "dir"));
}

// --- through the real binary -------------------------------------------------

std::string shell_quote(const std::string& s) {
  // Inside single quotes the shell takes everything literally except the quote itself, so a quote
  // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What one run of the program left behind; exit_code is -1 when it did not end by a normal exit.
struct CliRun {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs the built program once per call, so nothing but the files below home carries over from one
// command to the next.
class FileCommandsCliTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(vault); }

  CliRun call(const std::string& command, const Json& args) {
    // popen gives a pipe for standard output alone, so standard error goes to a file and is read
    // afterwards.
    const auto err_file = home / "stderr.txt";
    // The variables are set for the child process only, which keeps its settings and trash below
    // home. Paths and JSON are quoted because they pass through a shell; the empty standard input
    // keeps the program from waiting for the terminal.
    const std::string cmd =
        "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + shell_quote(home.path()) +
        " XDG_CONFIG_HOME=" + shell_quote((home / "config").string()) +
        " XDG_DATA_HOME=" + shell_quote((home / "data").string()) + " " + ONDRIX_BIN +
        " call --vault " + shell_quote(vault.string()) + " " + command + " " +
        shell_quote(args.dump()) + " </dev/null 2>" + shell_quote(err_file.string());
    CliRun r{};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // Called after reading to the end of the output, and it waits for the program, so the error
    // file is complete when it is read next.
    const int status = ::pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_text(err_file);
    return r;
  }

  TempDir home;
  fs::path vault = home / "vault";
};

TEST_F(FileCommandsCliTest, WriteReadListAndDelete) {
  auto w = call("write_text_file", {{"path", "notes\\a.md"}, {"content", "# 标题\n"}});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  // A command without a result still prints a JSON value, followed by a line feed.
  EXPECT_EQ(w.out, "null\n");
  // A new process reads what the previous one wrote, this time with the other separator.
  auto r = call("read_text_file", {{"path", "notes/a.md"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out), "# 标题\n");
  auto l = call("list_dir", {{"path", "notes"}});
  EXPECT_EQ(Json::parse(l.out),
            Json::parse(R"([{"name":"a.md","path":"notes/a.md","is_dir":false,"kind":"md"}])"));
  auto del = call("delete_path", {{"path", "notes/a.md"}});
  ASSERT_EQ(del.exit_code, 0) << del.err;
  EXPECT_FALSE(fs::exists(vault / "notes" / "a.md"));
  // The file ends up in the trash below the XDG_DATA_HOME passed on the command line.
  EXPECT_EQ(read_text(home / "data" / "Trash" / "files" / "a.md"), "# 标题\n");
}

TEST_F(FileCommandsCliTest, RefusalsReachTheCaller) {
  write_text(home / "secret.txt", "s");
  // secret.txt lies directly beside the vault, so one step up would reach it.
  const std::pair<std::string, Json> cases[] = {
      {"read_text_file", {{"path", "../secret.txt"}}},
      {"read_text_file", {{"path", "C:secret.txt"}}},
      {"write_text_file", {{"path", "..\\secret.txt"}, {"content", "x"}}},
      {"delete_path", {{"path", (home / "secret.txt").string()}}},
  };
  for (const auto& [command, args] : cases) {
    auto r = call(command, args);
    EXPECT_EQ(r.exit_code, 1) << command;
    const std::string rel = args["path"];
    // Standard error holds the bare message and a line feed, with no prefix or JSON around it, and
    // the exit code is 1.
    EXPECT_EQ(r.err, "非法路径：" + rel + "\n") << command;
  }
  EXPECT_EQ(call("delete_path", {{"path", "."}}).err, "不能删除知识库根目录\n");
  EXPECT_EQ(read_text(home / "secret.txt"), "s");
}

}  // namespace
}  // namespace ondrix::vault
