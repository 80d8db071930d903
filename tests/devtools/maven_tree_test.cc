// Parsing recorded output of Maven's dependency-tree goal, and the failure
// rule of a finished run.
#include "build_paths.h"
#include "devtools/maven_tree.h"

#include <gtest/gtest.h>

#include "app/command_error.h"
#include "devtools/maven.h"
#include "test_support.h"

namespace ondrix::devtools {
namespace {

// Only joins the path. A misspelt name is not noticed here but when the file is read.
std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(ONDRIX_TESTS_DIR) / "devtools" / "fixtures" / name;
}

// "artifact@depth(children…)" for a compact whole-tree comparison.
std::string shape(const DepNode& n) {
  // Writes a node before its children and calls itself for each child; a leaf gets no brackets. A
  // root app with child x and grandchild y becomes "app@0(x@1(y@2))". Version and scope are left
  // out, so tests that care about them check them separately.
  std::string s = n.artifact + "@" + std::to_string(n.depth);
  if (n.children.empty()) return s;
  s += "(";
  for (size_t i = 0; i < n.children.size(); ++i) s += (i ? " " : "") + shape(n.children[i]);
  return s + ")";
}

TEST(MavenTreeTest, DepthComesFromTheTreeMarkers) {
  // One level takes three characters of marker. The root has none and gets depth 0, "+- " gives
  // depth 1, and "|  \- " with its six characters gives depth 2.
  const auto modules = parse_dep_tree(
      "[INFO] com.acme:app:jar:1.0\n"
      "[INFO] +- org.a:x:jar:2.0:compile\n"
      "[INFO] |  \\- org.b:y:jar:1.1:runtime\n");
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].module, "app");
  // The node converts to JSON by itself, so this also checks the form sent out: the packaging word
  // jar is missing from gav, the root's scope is an empty string, and no conflict becomes null.
  const Json j = modules[0].root;
  EXPECT_EQ(j, Json::parse(R"({"gav":"com.acme:app:1.0","group":"com.acme","artifact":"app","version":"1.0",
    "scope":"","depth":0,"conflict_with":null,"children":[
      {"gav":"org.a:x:2.0","group":"org.a","artifact":"x","version":"2.0","scope":"compile","depth":1,
       "conflict_with":null,"children":[
        {"gav":"org.b:y:1.1","group":"org.b","artifact":"y","version":"1.1","scope":"runtime","depth":2,
         "conflict_with":null,"children":[]}]}]})"));
}

TEST(MavenTreeTest, CoordinateForms) {
  struct Case {
    std::string line;
    std::string group, artifact, version, scope;
    std::optional<std::string> conflict;
  };
  // The full form is group, artifact, packaging, version, scope. With four parts the last word
  // decides: "test" is a known scope, so the part before it is the version, while "1.0" is not, so
  // it is the version itself. Parts after the scope are ignored. A note about a conflict yields
  // the other version, 2.0, but a note about a managed version yields nothing.
  const Case cases[] = {
      {"+- g:a:jar:1.0", "g", "a", "1.0", "", std::nullopt},           // four parts, no scope word
      {"+- g:a:1.0:test", "g", "a", "1.0", "test", std::nullopt},      // four parts ending in a scope
      {"+- g:a:1.0", "g", "a", "1.0", "", std::nullopt},               // three parts
      {"+- g:a:jar:1.0:provided:extra", "g", "a", "1.0", "provided", std::nullopt},
      {"+- g:a:jar:1.0:compile (version omitted for conflict with 2.0)", "g", "a", "1.0", "compile", "2.0"},
      {"+- g:a:jar:1.0:compile (version managed from 0.9)", "g", "a", "1.0", "compile", std::nullopt},
  };
  for (const auto& c : cases) {
    // The line under test is hung below a made-up root, because a dependency line needs a tree to
    // belong to.
    const auto modules = parse_dep_tree("[INFO] r:root:jar:1\n[INFO] " + c.line + "\n");
    ASSERT_EQ(modules.size(), 1u) << c.line;
    // These are ASSERTs because the next line indexes the first child, which must exist.
    ASSERT_EQ(modules[0].root.children.size(), 1u) << c.line;
    const auto& n = modules[0].root.children[0];
    EXPECT_EQ(n.group, c.group) << c.line;
    EXPECT_EQ(n.artifact, c.artifact) << c.line;
    EXPECT_EQ(n.version, c.version) << c.line;
    EXPECT_EQ(n.scope, c.scope) << c.line;
    EXPECT_EQ(n.conflict_with, c.conflict) << c.line;
    EXPECT_EQ(n.gav, c.group + ":" + c.artifact + ":" + c.version) << c.line;
  }
}

TEST(MavenTreeTest, RecordedReactorGivesOneTreePerModuleAndNothingFromTheSummary) {
  const auto modules = parse_dep_tree(testing::read_text(fixture("maven-reactor.txt")));
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(shape(modules[0].root), "shop@0");
  // After commons-codec at depth 2 comes junit at depth 1, so the parser has to climb back and
  // attach it to core and not to httpclient.
  EXPECT_EQ(shape(modules[1].root), "core@0(httpclient@1(httpcore@2 commons-logging@2 commons-codec@2) junit@1(hamcrest@2))");
  // The last module is followed by the reactor summary and "Finished at: …".
  EXPECT_EQ(shape(modules[2].root), "web@0(junit@1(hamcrest@2))");
  // The compact shape shows neither scope nor version, so one of each is sampled here.
  EXPECT_EQ(modules[1].root.children[1].scope, "test");
  EXPECT_EQ(modules[1].root.children[0].children[0].version, "debian");
}

TEST(MavenTreeTest, SingleModuleSummaryFollowsTheTreeDirectly) {
  // "Finished at: 2026-12-14T10:29:03Z" holds three colons, as many as a four-part coordinate, and
  // the plugin line at the top holds two. Neither may become a module or a child, though no blank
  // line parts the summary from the tree.
  const auto modules = parse_dep_tree(
      "[INFO] --- maven-dependency-plugin:3.5.0:tree (default-cli) @ app ---\n"
      "[INFO] com.acme:app:jar:1.0\n"
      "[INFO] \\- junit:junit:jar:4.13.2:test\n"
      "[INFO]    \\- org.hamcrest:hamcrest:jar:debian:test\n"
      "[INFO] ------------------------------------------------------------------------\n"
      "[INFO] BUILD SUCCESS\n"
      "[INFO] Total time:  1.234 s\n"
      "[INFO] Finished at: 2026-12-14T10:29:03Z\n");
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(shape(modules[0].root), "app@0(junit@1(hamcrest@2))");
}

TEST(MavenTreeTest, FailureRule) {
  // A build that fails after printing trees still answers them.
  const std::string partial =
      "[INFO] --- maven-dependency-plugin:3.5.0:tree (default-cli) @ core ---\n"
      "[INFO] com.acme:core:jar:1.0\n"
      "[INFO] \\- junit:junit:jar:4.13.2:test\n"
      "[INFO] \n"
      "[INFO] --- maven-dependency-plugin:3.5.0:tree (default-cli) @ web ---\n"
      "[ERROR] Failed to execute goal on project web: Could not resolve dependencies\n";
  // Exit code 1 alone is not an error. The tree of core was complete before web failed, so it is
  // returned, and web, which printed none, has no entry.
  const auto modules = dep_tree_from_output(1, partial);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].module, "core");

  std::string failed;
  for (int i = 1; i <= 12; ++i) failed += "[ERROR] line " + std::to_string(i) + "\n";
  try {
    dep_tree_from_output(1, failed);
    ADD_FAILURE() << "a failed build without trees must be refused";
  } catch (const CommandError& e) {
    std::string expected = "mvn dependency:tree 失败：\n";
    for (int i = 3; i <= 12; ++i) expected += "[ERROR] line " + std::to_string(i) + (i < 12 ? "\n" : "");
    EXPECT_EQ(std::string(e.what()), expected);
  }
  // A run that succeeds without printing a tree gives an empty list, not an error.
  EXPECT_TRUE(dep_tree_from_output(0, "").empty());
}

}  // namespace
}  // namespace ondrix::devtools
