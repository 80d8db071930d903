// Maven dependency trees from a real offline Maven run, and exclusions
// written into real pom files.
#include "build_paths.h"
#include "devtools/maven.h"

#include <gtest/gtest.h>

#include "app/command_error.h"
#include "devtools/toolchain.h"
#include "test_support.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// An empty scope leaves out the scope element. The edits are compared as exact text, so the
// indentation here is part of the expected results: the block starts and ends with four spaces
// before its tag.
std::string dependency(const std::string& group, const std::string& artifact, const std::string& version,
                       const std::string& scope = "") {
  return "    <dependency>\n      <groupId>" + group + "</groupId>\n      <artifactId>" + artifact +
         "</artifactId>\n      <version>" + version + "</version>\n" +
         (scope.empty() ? "" : "      <scope>" + scope + "</scope>\n") + "    </dependency>\n";
}

// A two-module project resolved offline from the system's Maven repository;
// the end-to-end checks of the page use the same project.
void copy_shop(const fs::path& root) {
  // Copying a folder onto one that exists puts its contents there, so the project's files land
  // directly in root. Working on a copy keeps what a run writes out of the shared fixture.
  fs::copy(fs::path(ONDRIX_TESTS_DIR) / "devtools" / "fixtures" / "shop", root, fs::copy_options::recursive);
}

// Builds the JSON expected for one node by cutting gav at its first two colons, which must both be
// present. For "junit:junit:4.13.2" they are at 5 and 11, giving group "junit", artifact "junit"
// and version "4.13.2". The depth is passed by hand and not worked out from the nesting, so a
// child needs its parent's depth plus one.
Json node(const std::string& gav, const std::string& scope, unsigned depth, Json children = Json::array()) {
  const auto a = gav.find(':'), b = gav.find(':', a + 1);
  Json j = Json::object();
  j["gav"] = gav;
  j["group"] = gav.substr(0, a);
  j["artifact"] = gav.substr(a + 1, b - a - 1);
  j["version"] = gav.substr(b + 1);
  j["scope"] = scope;
  j["depth"] = depth;
  j["conflict_with"] = nullptr;
  j["children"] = std::move(children);
  return j;
}

TEST(MavenTest, RealOfflineRunGivesEveryModuleTree) {
  testing::IsolatedConfig config;
  // GTEST_SKIP leaves the test body at once, so a machine without Maven reports a skip and not a
  // failure.
  if (!find_tool("maven", std::nullopt)) GTEST_SKIP() << "mvn is not installed (scripts/install-deps.sh installs it)";
  testing::TempDir root;
  copy_shop(root.path());
  const Json trees = maven_dep_tree(root.path());
  // Used under both core and web. It can be shared because it hangs at depth 1 in each of them.
  const Json junit = node("junit:junit:4.13.2", "test", 1, {node("org.hamcrest:hamcrest:debian", "test", 2)});
  const Json expected = {
      {{"module", "shop"}, {"root", node("com.acme:shop:1.0", "", 0)}},
      {{"module", "core"},
       {"root", node("com.acme:core:1.0", "", 0,
                     {node("org.apache.httpcomponents:httpclient:4.5.14", "compile", 1,
                           {node("org.apache.httpcomponents:httpcore:debian", "compile", 2),
                            node("commons-logging:commons-logging:debian", "compile", 2),
                            node("commons-codec:commons-codec:debian", "compile", 2)}),
                      junit})}},
      {{"module", "web"}, {"root", node("com.acme:web:1.0", "", 0, {junit})}},
  };
  // Compares the whole answer, including the order of modules and children. The parent module shop
  // comes first and has a root without children.
  EXPECT_EQ(trees, expected) << trees.dump(2);
}

TEST(MavenTest, MissingMavenAndFailedBuilds) {
  testing::IsolatedConfig config;
  testing::TempDir root;
  // A "mvn" that fails the way an unresolvable offline build does.
  const fs::path mvn = config.home() / "maven" / "bin" / "mvn";
  // The script prints no tree and exits with 1; both are needed for the run to count as failed,
  // since trees printed before a failure are still returned.
  write_text(mvn, "#!/bin/sh\necho '[INFO] Scanning for projects...'\necho '[ERROR] Non-resolvable parent POM'\nexit 1\n");
  fs::permissions(mvn, fs::perms::owner_all);
  auto settings = config::load_settings();
  // The setting holds Maven's home folder and not the program, so two steps up from maven/bin/mvn
  // give the folder maven.
  settings.maven_path = mvn.parent_path().parent_path().string();
  config::save_settings(settings);
  try {
    maven_dep_tree(root.path());
    ADD_FAILURE();
  } catch (const CommandError& e) {
    // The message carries the output lines in their order, informational ones included, without
    // the final newline.
    EXPECT_EQ(std::string(e.what()),
              "mvn dependency:tree 失败：\n[INFO] Scanning for projects...\n[ERROR] Non-resolvable parent POM");
  }
}

class ExclusionTest : public ::testing::Test {
 protected:
  testing::TempDir root;
  // The first pair names the direct dependency to edit, the second pair the artifact to shut out
  // below it.
  const Exclusion excl{"org.apache.httpcomponents", "httpclient", "commons-logging", "commons-logging"};

  std::string pom_with(const std::string& dependencies) {
    return "<project>\n  <dependencies>\n" + dependencies + "  </dependencies>\n</project>\n";
  }
  // Turns the outcome into text that can be compared. "(accepted)" means the call went through,
  // and then pom.xml has already been changed.
  std::string refusal(const Exclusion& e) {
    try {
      maven_apply_exclusion(root.path(), e);
    } catch (const CommandError& err) {
      return err.what();
    }
    return "(accepted)";
  }
};

TEST_F(ExclusionTest, AddsABlockAndKeepsABackup) {
  // junit stands first, so the edit has to find its block by group and artifact and leave the one
  // before it untouched.
  const std::string original = pom_with(dependency("junit", "junit", "4.13.2", "test") +
                                        dependency("org.apache.httpcomponents", "httpclient", "4.5.14"));
  write_text(root / "pom.xml", original);
  const std::string updated = maven_apply_exclusion(root.path(), excl);
  // The new block is inserted right before the closing dependency tag, behind the four spaces that
  // were already there. Those four plus four of its own put exclusions at eight spaces, and the
  // closing tag then gets two. The uneven indentation is therefore the exact result.
  const std::string expected = pom_with(
      dependency("junit", "junit", "4.13.2", "test") +
      "    <dependency>\n      <groupId>org.apache.httpcomponents</groupId>\n"
      "      <artifactId>httpclient</artifactId>\n      <version>4.5.14</version>\n"
      "        <exclusions>\n      <exclusion>\n        <groupId>commons-logging</groupId>\n"
      "        <artifactId>commons-logging</artifactId>\n      </exclusion>\n    </exclusions>\n"
      "  </dependency>\n");
  EXPECT_EQ(updated, expected);
  EXPECT_EQ(read_text(root / "pom.xml"), expected);
  // The backup holds the text from before the edit, byte for byte.
  EXPECT_EQ(read_text(root / "pom.xml.bak"), original);

  // The same again is refused and changes nothing.
  EXPECT_EQ(refusal(excl), "该排除已存在");
  EXPECT_EQ(read_text(root / "pom.xml"), expected);
}

TEST_F(ExclusionTest, GoesIntoAnExistingExclusionsBlockOfTheVersionedDeclaration) {
  const std::string managed =  // a first, version-less match (as under dependencyManagement's users)
      "    <dependency>\n      <groupId>org.apache.httpcomponents</groupId>\n"
      "      <artifactId>httpclient</artifactId>\n    </dependency>\n";
  const std::string versioned =
      "    <dependency>\n      <groupId>org.apache.httpcomponents</groupId>\n"
      "      <artifactId>httpclient</artifactId>\n      <version>4.5.14</version>\n"
      "      <exclusions>\n      <exclusion>\n        <groupId>commons-codec</groupId>\n"
      "        <artifactId>commons-codec</artifactId>\n      </exclusion>\n      </exclusions>\n"
      "    </dependency>\n";
  // Both blocks match by group and artifact. The one without a version comes first, so taking the
  // first match would edit the wrong one.
  write_text(root / "pom.xml", pom_with(managed + versioned));
  const std::string updated = maven_apply_exclusion(root.path(), excl);
  // The new entry goes in at the end of the existing list, after commons-codec. The six spaces
  // that stood before the closing exclusions tag now come before the new entry, which brings six
  // of its own, twelve in total; the closing tag ends up at the start of its line. The
  // version-less block is unchanged.
  EXPECT_EQ(updated, pom_with(managed +
                              "    <dependency>\n      <groupId>org.apache.httpcomponents</groupId>\n"
                              "      <artifactId>httpclient</artifactId>\n      <version>4.5.14</version>\n"
                              "      <exclusions>\n      <exclusion>\n        <groupId>commons-codec</groupId>\n"
                              "        <artifactId>commons-codec</artifactId>\n      </exclusion>\n"
                              "            <exclusion>\n        <groupId>commons-logging</groupId>\n"
                              "        <artifactId>commons-logging</artifactId>\n      </exclusion>\n"
                              "</exclusions>\n    </dependency>\n"));
}

TEST_F(ExclusionTest, Refusals) {
  // Has to run before pom.xml is written below, because it checks the answer for a folder without
  // one.
  EXPECT_EQ(refusal(excl), "项目根没有 pom.xml（多模块请到子模块目录操作）");
  // Declared only in the parent or an imported BOM: nothing matches here.
  const std::string only_bom =
      "<project>\n  <parent><groupId>com.acme</groupId><artifactId>bom</artifactId></parent>\n"
      "  <dependencies>\n" + dependency("junit", "junit", "4.13.2") + "  </dependencies>\n</project>\n";
  write_text(root / "pom.xml", only_bom);
  // The parent's coordinates and junit do not match the wanted dependency. The refusal comes
  // before any writing, so the file keeps its text and no backup appears.
  EXPECT_EQ(refusal(excl), "pom.xml 中未找到直接依赖 org.apache.httpcomponents:httpclient（可能来自 BOM/父 POM）");
  EXPECT_EQ(read_text(root / "pom.xml"), only_bom);
  EXPECT_FALSE(fs::exists(root / "pom.xml.bak"));
}

}  // namespace
}  // namespace ondrix::devtools
