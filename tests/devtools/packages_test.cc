// Incremental packages built from a real git repository with a Maven layout
// and compiled classes made by the test.
#include "devtools/packages.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>

#include "app/command_error.h"
#include "app/dispatcher.h"
#include "devtools/package_plan.h"
#include "git_repo.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The fields are filled by position in read_zip, so their order matters there.
struct ZipEntry {
  std::string name;
  std::string data;
  bool deflated = false;
  time_t mtime = 0;
};

// Returns the entries in the order they are stored, which the tests compare with the build's own
// list. gtest's ASSERT macros work only in functions returning void, so a failed open is recorded
// with ADD_FAILURE and an empty list is returned.
std::vector<ZipEntry> read_zip(const fs::path& path) {
  std::vector<ZipEntry> out;
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // The string is created at the unpacked size, and zip_fread fills it in place. The name is
    // copied too, because libzip's own pointer is not valid after zip_close.
    ZipEntry e{st.name, std::string(st.size, '\0'), st.comp_method == ZIP_CM_DEFLATE, st.mtime};
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, e.data.data(), st.size);
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_close(z);
  return out;
}

// Archives and half-written archives left in the root.
Strings archives_in(const fs::path& root) {
  // Looks at the root itself and not at subfolders. The order of a directory listing is not fixed,
  // so the result suits a comparison with one name or none.
  Strings out;
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".zip") || name.ends_with(".part")) out.push_back(name);
  }
  return out;
}

// The tests share one history: a baseline tagged v1, then a commit changing eight files, then
// class files as a build would leave them. Between them the eight changes cover the ways a file
// can be packaged or skipped.
class PackagesTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  testing::GitRepo repo;

  void SetUp() override {
    // target/, archives and .ondrix/ are ignored so that git add -A does not commit them;
    // otherwise build results would count as changes.
    repo.write(".gitignore", "target/\n*.zip\n.ondrix/\n");
    repo.write("pom.xml", "<project/>\n");
    repo.write("src/main/java/com/b/Root.java", "class Root {}\n");
    repo.write("src/main/java/com/b/Gone.java", "class Gone {}\n");
    repo.write("src/main/resources/application.yml", "port: 1\n");
    repo.write("src/main/resources/old.properties", "old=1\n");
    repo.write("src/main/webapp/index.html", "<p>1</p>\n");
    repo.write("web/src/main/java/com/a/Foo.java", "class Foo {}\n");
    repo.write("api/src/main/java/com/c/Api.java", "interface Api {}\n");
    repo.commit("baseline");
    // The tag has to be set between the two commits, since the changes are counted from it.
    repo.git("tag v1");

    repo.write("pom.xml", "<project><!-- 2 --></project>\n");
    repo.write("src/main/java/com/b/Root.java", "class Root { class Inner {} }\n");
    repo.write("src/main/java/com/b/Gone.java", "class Gone { }\n");
    repo.write("src/main/resources/application.yml", "port: 2\n");
    // A deleted file is still reported as a change, which lets the tests check what happens when
    // the source is gone.
    fs::remove(repo / "src/main/resources/old.properties");
    repo.write("src/main/webapp/index.html", "<p>2</p>\n");
    repo.write("web/src/main/java/com/a/Foo.java", "class Foo { Runnable r = () -> {}; }\n");
    repo.write("api/src/main/java/com/c/Api.java", "interface Api { void a(); }\n");
    repo.commit("changes");

    // What a build would have left in the classes folders.
    for (const char* rel : {"target/classes/com/b/Root.class", "target/classes/com/b/Root$Inner.class",
                            "target/classes/com/b/Rooted.class", "web/target/classes/com/a/Foo.class",
                            "web/target/classes/com/a/Foo$1.class", "web/target/classes/com/a/Foobar.class"})
      repo.write(rel, std::string("\xca\xfe\xba\xbe", 4) + rel);
    // The source of this file was deleted, but the built copy is still there, and its different
    // text shows which of the two was packed.
    repo.write("target/classes/old.properties", "old=built\n");
  }

  // "(built)" means that nothing was refused, and then an archive and a history record have been
  // left in the repository.
  std::string refusal(const std::string& baseline, const std::string& template_name = "classes") {
    try {
      build_package(repo.root(), baseline, template_name);
    } catch (const CommandError& e) {
      return e.what();
    }
    return "(built)";
  }
};

TEST_F(PackagesTest, WarPackageFromATag) {
  const auto result = build_package(repo.root(), "v1", "war");
  // One source can give several classes: Root brings Root.class and Root$Inner.class, Foo brings
  // Foo.class and Foo$1.class. Rooted.class and Foobar.class share only the start of the name and
  // must stay out, so the match has to end at the dot or the dollar sign.
  EXPECT_EQ(result.entries, (Strings{"WEB-INF/classes/com/b/Root.class", "WEB-INF/classes/com/b/Root$Inner.class",
                                     "WEB-INF/classes/application.yml", "WEB-INF/classes/old.properties",
                                     "WEB-INF/classes/index.html", "WEB-INF/classes/com/a/Foo.class",
                                     "WEB-INF/classes/com/a/Foo$1.class"}));
  // Three different reasons: the module has no classes folder, the file has no place in a package,
  // or the folder exists without the expected class. With the five files that gave entries, this
  // accounts for the eight changes.
  EXPECT_EQ(result.skipped,
            (Strings{"api/src/main/java/com/c/Api.java（" + (repo / "api/target/classes").string() + " 不存在，请先构建）",
                     "pom.xml（构建配置或不可映射文件，建议完整打包）", "src/main/java/com/b/Gone.java（产物缺失）"}));

  const fs::path zip = result.zip_path;
  EXPECT_EQ(zip.parent_path(), repo.root());
  EXPECT_TRUE(zip.filename().string().starts_with("增量包-"));
  // There is exactly one archive, and no .part file is left beside it.
  EXPECT_EQ(archives_in(repo.root()), Strings{zip.filename().string()});
  // Zip entries store local time without a zone, starting in 1980, so the expected value goes
  // through mktime: year 80 counts from 1900, and the month stays 0 for January. A value of -1
  // lets mktime find out about daylight saving. A fixed time keeps the entries independent of the
  // moment of the build.
  std::tm dos_epoch{};
  dos_epoch.tm_year = 80;
  dos_epoch.tm_mday = 1;
  dos_epoch.tm_isdst = -1;
  const time_t fixed = std::mktime(&dos_epoch);
  const auto entries = read_zip(zip);
  ASSERT_EQ(entries.size(), result.entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, result.entries[i]);
    EXPECT_TRUE(entries[i].deflated) << entries[i].name;
    EXPECT_EQ(entries[i].mtime, fixed) << entries[i].name;
  }
  EXPECT_EQ(entries[2].data, "port: 2\n");    // from the work tree
  EXPECT_EQ(entries[3].data, "old=built\n");  // deleted: from the built copy
  // SetUp writes four bytes and then the file's own path into a class file, so skipping four shows
  // which file was really packed.
  EXPECT_EQ(entries[6].data.substr(4), "web/target/classes/com/a/Foo$1.class");

  const auto history = load_history(repo.root());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].baseline, "v1");
  EXPECT_EQ(history[0].template_name, "war");
  EXPECT_EQ(history[0].zip, result.zip_path);
  // Counts the packed entries, seven, and not the eight changed files.
  EXPECT_EQ(history[0].count, 7u);
  // The time has the form "2026-12-14 10:00", which is 16 characters long.
  EXPECT_EQ(history[0].time.size(), 16u);
}

TEST_F(PackagesTest, TemplatesAndDuplicateChanges) {
  EXPECT_EQ(template_prefix("war"), "WEB-INF/classes/");
  EXPECT_EQ(template_prefix("fatjar"), "BOOT-INF/classes/");
  EXPECT_EQ(template_prefix("classes"), "");
  // Names are matched with their case, and an unknown one gets the empty prefix, the same as
  // "classes", without an error.
  EXPECT_EQ(template_prefix("WAR"), "");

  const auto fat = plan_package(repo.root(), {"src/main/resources/application.yml"}, "fatjar");
  ASSERT_EQ(fat.entries.size(), 1u);
  EXPECT_EQ(fat.entries[0].name, "BOOT-INF/classes/application.yml");
  EXPECT_EQ(fat.entries[0].file, repo / "src/main/resources/application.yml");

  // Both lines name the same file, once with slashes and once with backslashes. They have to be
  // made equal before duplicates are dropped, or Foo would give four entries instead of two.
  const auto twice = plan_package(
      repo.root(), parse_name_status("M\tweb/src/main/java/com/a/Foo.java\nM\tweb\\src\\main\\java\\com\\a\\Foo.java\n"),
      "classes");
  Strings names;
  for (const auto& e : twice.entries) names.push_back(e.name);
  EXPECT_EQ(names, (Strings{"com/a/Foo.class", "com/a/Foo$1.class"}));

  // The last field is taken, so a rename with two paths yields the new one, and a line without a
  // tab is used whole.
  EXPECT_EQ(parse_name_status("R100\told/A.java\tnew/B.java\nD\tgone.txt\nplain\n"),
            (Strings{"new/B.java", "gone.txt", "plain"}));
  // The first path can be mapped but has no file behind it; the second cannot be mapped, and that
  // reason is given although the file is missing too.
  const auto missing = plan_package(repo.root(), {"web/src/main/webapp/none.js", "docs/readme.md"}, "war");
  EXPECT_TRUE(missing.entries.empty());
  EXPECT_EQ(missing.skipped, (Strings{"web/src/main/webapp/none.js（源文件缺失）",
                                      "docs/readme.md（构建配置或不可映射文件，建议完整打包）"}));
}

TEST_F(PackagesTest, Refusals) {
  EXPECT_EQ(refusal("HEAD"), "基线之后没有任何变更");
  // The rest of the message is left open; it has to contain the name that could not be found.
  EXPECT_NE(refusal("no-such-tag").find("no-such-tag"), std::string::npos);

  // An option-like baseline never reaches git (this one would write a file).
  const fs::path written = repo / "written.txt";
  EXPECT_EQ(refusal("--output=" + written.string()), "基线不能以 - 开头：--output=" + written.string());
  EXPECT_FALSE(fs::exists(written));

  // Adds a commit that touches just the build file, so HEAD~1 has one change and that one is
  // skipped. This is a different refusal from the first one, where nothing changed.
  repo.write("pom.xml", "<project><!-- 3 --></project>\n");
  repo.commit("only the build file");
  EXPECT_EQ(refusal("HEAD~1"), "没有可打包的产物（变更 1 个，全部被跳过）");
  EXPECT_TRUE(archives_in(repo.root()).empty());
  EXPECT_TRUE(load_history(repo.root()).empty());
}

TEST_F(PackagesTest, AnEntryThatCannotBeReadLeavesNoArchive) {
  // The work tree now holds a folder where the changed resource was.
  fs::remove(repo / "src/main/resources/application.yml");
  // The path still exists, so the plan accepts it, and the error comes only when its content is
  // read, after the work on the archive may have begun. That is why the root is searched for .part
  // files as well.
  fs::create_directories(repo / "src/main/resources/application.yml");
  const std::string message = refusal("v1");
  EXPECT_TRUE(message.starts_with("读取 " + (repo / "src/main/resources/application.yml").string() + " 失败："))
      << message;
  EXPECT_TRUE(archives_in(repo.root()).empty());
  // A build is recorded only once it has succeeded, so a failed one leaves the history empty.
  EXPECT_TRUE(load_history(repo.root()).empty());
}

TEST_F(PackagesTest, HistoryKeepsTheNewestThirty) {
  // Records b0 to b30 make 31, one more than is kept. The oldest, b0, drops out, and the rest stay
  // oldest first, with b1 in front and b30 at the back.
  for (int i = 0; i < 31; ++i)
    record_build(repo.root(), {"2026-12-14 10:00", "b" + std::to_string(i), "war", "x.zip", 1});
  const auto history = load_history(repo.root());
  ASSERT_EQ(history.size(), 30u);
  EXPECT_EQ(history.front().baseline, "b1");
  EXPECT_EQ(history.back().baseline, "b30");
  const Json first = Json::parse(testing::read_text(history_file(repo.root())))[0];
  // Comparing the dumped text fixes the names and the order of the keys in the stored file;
  // template_name is saved as "template".
  EXPECT_EQ(first.dump(), R"({"time":"2026-12-14 10:00","baseline":"b1","template":"war","zip":"x.zip","count":1})");

  // Broken JSON and valid JSON with a wrong type are treated alike: the history reads as empty and
  // nothing is thrown.
  testing::write_text(history_file(repo.root()), "{not json");
  EXPECT_TRUE(load_history(repo.root()).empty());
  testing::write_text(history_file(repo.root()), R"([{"time":1}])");
  EXPECT_TRUE(load_history(repo.root()).empty());
}

TEST_F(PackagesTest, CommandsThroughTheDispatcher) {
  AppContext app;
  Dispatcher d{app};
  // Has to come before open_vault, because it checks the answer without an open folder.
  EXPECT_EQ(d.call("pkg_history", Json::object()).error(), "尚未打开工作区");
  ASSERT_TRUE(d.call("open_vault", {{"path", repo.root().string()}}).ok);
  const auto baselines = d.call("pkg_baselines", Json::object());
  ASSERT_TRUE(baselines.ok);
  EXPECT_EQ(baselines.value["tags"], Json::array({"v1"}));
  ASSERT_EQ(baselines.value["commits"].size(), 2u);
  // The newest commit comes first, so index 0 is the one made after the tag.
  EXPECT_EQ(baselines.value["commits"][0]["subject"], "changes");

  const auto built = d.call("pkg_build", {{"baseline", "v1"}, {"template", "classes"}});
  ASSERT_TRUE(built.ok) << built.value;
  EXPECT_EQ(built.value["entries"][0], "com/b/Root.class");
  const auto history = d.call("pkg_history", Json::object());
  ASSERT_EQ(history.value.size(), 1u);
  // The path stored in the history is the same one the build returned, so a caller can find the
  // archive again from either answer.
  EXPECT_EQ(history.value[0]["zip"], built.value["zip_path"]);
}

}  // namespace
}  // namespace ondrix::devtools
