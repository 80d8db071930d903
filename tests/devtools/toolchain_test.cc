// Toolchain detection with small fake tools written as shell scripts.
#include "devtools/toolchain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

// Checks tool detection, and the environment built from configured tools, with shell scripts that
// print a chosen version text. The fixture first unsets the variables that could lead to a tool,
// then points PATH and HOME into its own temporary folder, so programs installed on the machine do
// not slip in through them. Tests plant scripts with tool(), adjust the variables, and call
// detect() or tool_environment(). The environment belongs to the whole process, so TearDown has to
// put the earlier values back for the tests that follow.
class ToolchainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PATH", "JAVA_HOME", "MAVEN_HOME", "M2_HOME", "HOME"}) {
      // The value is copied before unsetenv, which may invalidate the pointer from getenv. A
      // variable that was not set gets no entry, so TearDown can leave it unset again.
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
    ::setenv("PATH", (dir / "empty-path").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
  }
  void TearDown() override {
    // All five are cleared first: a variable that a test set but that was absent before would
    // otherwise leak into the next test.
    for (const char* name : {"PATH", "JAVA_HOME", "MAVEN_HOME", "M2_HOME", "HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // An executable script at `rel` that prints `output` on `stream` (1 or 2).
  fs::path tool(const std::string& rel, const std::string& output, int stream = 1) {
    const fs::path p = dir / rel;
    // The output stands in single quotes in the script, so it may hold double quotes and line
    // feeds but no single quote. It is an argument of printf, not its format, so percent signs and
    // backslashes come out as written.
    testing::write_text(p, "#!/bin/sh\nprintf '%s\\n' '" + output + "' >&" + std::to_string(stream) + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  testing::TempDir dir;
  std::map<std::string, std::string> saved_;
};

TEST_F(ToolchainTest, VersionRulesPerKind) {
  struct Case {
    std::string kind;
    std::string output;
    std::string version;
  };
  // For a JDK the version is the text between two double quotes, so one quote alone gives nothing.
  // The Maven rows allow terminal colour codes around the line: ESC[1m before "Apache" and ESC[m
  // after "3.8.7" must not end up in the version. For node, "v20.11.0" gives nothing, and in "node
  // v20 is 20.11.0" the word v20 is passed over for the one that starts with a digit.
  const Case cases[] = {
      {"jdk", "openjdk version \"21.0.2\" 2024-01-16\nOpenJDK Runtime", "21.0.2"},
      {"jdk", "no quotes here", ""},
      {"jdk", "one \" only", ""},
      {"maven", "Apache Maven 3.9.6 (bc0240f3)\nMaven home: /x", "3.9.6"},
      {"maven", "\x1b[1mApache Maven 3.8.7\x1b[m\nMaven home: /usr/share/maven", "3.8.7"},
      {"maven", "Maven home: /x\nApache Maven", ""},
      {"git", "git version 2.44.0.windows.1", "2.44.0.windows.1"},
      {"node", "v20.11.0", ""},
      {"node", "node v20 is 20.11.0", "20.11.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.kind, c.output), c.version) << c.output;
}

TEST_F(ToolchainTest, PreferredPathThenTheUsualPlaces) {
  // Both scripts print on stream 2, as the real java does for its version, so the probe has to
  // read standard error too. The git script further down prints on standard output.
  const auto java17 = tool("jdk17/bin/java", "openjdk version \"17.0.9\" 2023", 2);
  const auto java21 = tool("jdk21/bin/java", "openjdk version \"21.0.2\" 2024", 2);
  ::setenv("JAVA_HOME", (dir / "jdk21").c_str(), 1);
  // An existing folder without bin/java: a preference that leads nowhere must fall through to
  // JAVA_HOME, not end the search.
  fs::create_directories(dir / "no-jdk");

  struct Case {
    std::optional<std::string> prefer;
    fs::path path;
    std::string version;
  };
  const Case cases[] = {
      {java17.string(), java17, "17.0.9"},                     // a file, even with JAVA_HOME elsewhere
      {"  " + (dir / "jdk17").string() + "\n", java17, "17.0.9"},  // a folder holding bin/java
      {(dir / "no-jdk").string(), java21, "21.0.2"},           // nothing there: JAVA_HOME
      {"   ", java21, "21.0.2"},
      {std::nullopt, java21, "21.0.2"},
  };
  // JAVA_HOME names jdk21 in every round, so a 17.0.9 result can only come from the preferred
  // path. Blank text counts as no preference, and blanks around a real path are trimmed.
  for (const auto& c : cases) {
    auto d = detect("jdk", c.prefer);
    EXPECT_TRUE(d.found) << c.prefer.value_or("none");
    EXPECT_EQ(d.path, c.path.string());
    EXPECT_EQ(d.version, c.version);
    EXPECT_EQ(d.error, "");
  }

  // The system search is a PATH lookup.
  const auto git = tool("bin-a/git", "git version 2.39.5");
  // A second git later on PATH. Getting 2.39.5 and not 9.9.9 shows that the first match wins, even
  // after a folder that does not exist and an empty entry.
  tool("bin-b/git", "git version 9.9.9");
  ::setenv("PATH", ((dir / "nothing").string() + "::" + (dir / "bin-a").string() + ":" +
                    (dir / "bin-b").string()).c_str(), 1);
  // The conversion to Json lets one comparison cover all the fields and their names as callers
  // receive them.
  Json j = detect("git", std::nullopt);
  EXPECT_EQ(j, Json({{"kind", "git"}, {"found", true}, {"path", git.string()}, {"version", "2.39.5"},
                     {"error", ""}}));
  // Maven: PATH first, then MAVEN_HOME, then M2_HOME.
  const auto mvn = tool("maven-home/bin/mvn", "Apache Maven 3.9.6 (x)");
  ::setenv("M2_HOME", (dir / "maven-home").c_str(), 1);
  // PATH holds no mvn and MAVEN_HOME is unset, so this result is reached through the last place,
  // M2_HOME.
  EXPECT_EQ(detect("maven", std::nullopt).path, mvn.string());
}

TEST_F(ToolchainTest, NotFoundAndUnknownKinds) {
  struct Case {
    std::string kind;
    std::string error;
  };
  // The kind for Java is "jdk", so "java" is an unknown tool, as is an empty kind. A known kind
  // that is merely absent gets a different message.
  const Case cases[] = {
      {"node", "未找到 node"},
      {"git", "未找到 git"},
      {"java", "未知工具"},
      {"", "未知工具"},
  };
  for (const auto& c : cases) {
    // The preferred path does not exist and PATH names no tool folder. The outcome is an ordinary
    // result with found false and the kind echoed back, not an exception.
    Json j = detect(c.kind, (dir / "nowhere").string());
    EXPECT_EQ(j, Json({{"kind", c.kind}, {"found", false}, {"path", ""}, {"version", ""}, {"error", c.error}}));
  }
  // Through the command, with `prefer` null.
  AppContext app;
  Dispatcher dispatcher(app);
  // A tool that is not found still makes a successful reply; the message sits inside the value, so
  // callers must look at its error field.
  auto reply = dispatcher.call("toolchain_detect", {{"kind", "node"}, {"prefer", nullptr}});
  ASSERT_TRUE(reply.ok) << reply.error();
  EXPECT_EQ(reply.value["error"], "未找到 node");
}

TEST_F(ToolchainTest, WellKnownFoldersAreScannedInAscendingOrder) {
  // Created out of order, so that the expected order below does not come from the order of
  // creation.
  for (const char* sub : {"jdk-17", "jdk-11", "JDK-8", "other", "temurin-21"}) fs::create_directories(dir / "java" / sub);
  testing::write_text(dir / "java/jdk-file", "not a folder");
  const std::vector<std::string> prefixes = {"jdk", "temurin"};
  // JDK-8 matches the prefix "jdk" in spite of its case, and leads because a capital J sorts
  // before a small j. The folder "other" matches no prefix, and jdk-file matches one but is not a
  // folder.
  EXPECT_EQ(qualifying_subfolders(dir / "java", prefixes),
            (std::vector<fs::path>{dir / "java/JDK-8", dir / "java/jdk-11", dir / "java/jdk-17",
                                   dir / "java/temurin-21"}));
  // No prefixes means no filter: all five folders are returned, still without the plain file.
  EXPECT_EQ(qualifying_subfolders(dir / "java", {}).size(), 5u);
  EXPECT_TRUE(qualifying_subfolders(dir / "missing", prefixes).empty());
}

TEST_F(ToolchainTest, ToolEnvironmentFromTheConfiguredTools) {
  const auto node = tool("node-20/bin/node", "v20.0.0");
  const auto java = tool("jdk/bin/java", "\"17\"", 2);
  ::setenv("PATH", "/old/bin", 1);
  struct Case {
    std::string jdk_path, node_path;
    platform::EnvVars env;
  };
  // A setting may name the program or its folder. The file jdk/bin/java gives jdk as JAVA_HOME and
  // jdk/bin for PATH. With both tools set, the JDK's folder comes before node's, and the inherited
  // PATH stays last. Blank settings count as unset, and with nothing configured the result is
  // empty, not a copy of PATH.
  const Case cases[] = {
      {"", (dir / "node-20").string(), {{"PATH", (dir / "node-20/bin").string() + ":/old/bin"}}},
      {java.string(), "  ",
       {{"JAVA_HOME", (dir / "jdk").string()}, {"PATH", (dir / "jdk/bin").string() + ":/old/bin"}}},
      {(dir / "jdk").string(), node.string(),
       {{"JAVA_HOME", (dir / "jdk").string()},
        {"PATH", (dir / "jdk/bin").string() + ":" + (dir / "node-20/bin").string() + ":/old/bin"}}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    config::AppSettings s;
    s.jdk_path = c.jdk_path;
    s.node_path = c.node_path;
    EXPECT_EQ(tool_environment(s), c.env) << c.jdk_path << " | " << c.node_path;
  }
}

// An empty PATH entry is the child's working folder (the workspace): a
// program planted there must never be found as a tool.
TEST_F(ToolchainTest, ToolPathNeverHoldsAnEmptyEntry) {
  tool("node-20/bin/node", "v20.0.0");
  const std::string bin = (dir / "node-20/bin").string();
  struct Case {
    std::optional<std::string> inherited;  // nullopt: PATH unset
    std::string node_path;
    std::string path;
  };
  // Joining the tool folder and an unset or empty PATH with a colon would leave "bin:", whose end
  // is an empty entry, so only the folder itself may remain. From "/a::/b:" both the middle and
  // the trailing empty entry go, which gives bin:/a:/b.
  const Case cases[] = {
      {std::nullopt, (dir / "node-20").string(), bin},
      {"", (dir / "node-20").string(), bin},
      {"/a::/b:", (dir / "node-20").string(), bin + ":/a:/b"},
      {":/a", (dir / "node-20").string(), bin + ":/a"},
  };
  for (const auto& c : cases) {
    // Unset and set to an empty string are different states for getenv, so both are tried.
    if (c.inherited)
      ::setenv("PATH", c.inherited->c_str(), 1);
    else
      ::unsetenv("PATH");
    config::AppSettings s;
    s.node_path = c.node_path;
    const auto env = tool_environment(s);
    // Only node is configured, so PATH is the single entry. The assertion also guards the index on
    // the next line.
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"PATH", c.path})) << c.inherited.value_or("unset");
  }
  // A tool configured by a relative path still gets an absolute folder.
  ::unsetenv("PATH");
  const auto cwd = fs::current_path();
  // The relative path below is resolved against the working folder, which the whole process
  // shares. It is restored before the assertions, because a failing ASSERT returns at once and
  // would leave later tests in the wrong folder.
  fs::current_path(dir.path());
  config::AppSettings s;
  s.node_path = "node-20/bin/node";
  const auto env = tool_environment(s);
  fs::current_path(cwd);
  ASSERT_EQ(env.size(), 1u);
  EXPECT_EQ(env[0].second, bin);
}

// `prefer` may name any program: the version probe ends after a short
// deadline with what it read so far, kills what the program started and
// keeps only a bounded part of endless output.
TEST_F(ToolchainTest, VersionProbeIsBoundedInTimeAndOutput) {
  const fs::path pid_file = dir / "grandchild.pid";
  const fs::path p = dir / "slow/bin/node";
  // The background sleep inherits the script's output, so a reader waiting for end of file would
  // hang for its 60 seconds. The loop then prints without end and without a line feed, so the
  // version must be found in a line that never finishes.
  testing::write_text(p, "#!/bin/sh\nsleep 60 &\necho $! > '" + pid_file.string() +
                             "'\nwhile :; do printf 'node 20.1.0 '; done\n");
  fs::permissions(p, fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  const auto d = detect("node", p.string());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(d.found);
  EXPECT_EQ(d.version, "20.1.0");
  // Well under the 60 seconds of the sleep, so a probe that waits for the grandchild fails here,
  // with room left for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(12));
  const int grandchild = std::stoi(testing::read_text(pid_file));
  // Gone, or a zombie waiting for its new parent to reap it.
  const auto stat = testing::read_text("/proc/" + std::to_string(grandchild) + "/stat");
  // In /proc the state letter follows the program name in parentheses, as in "4242 (sleep) Z 1",
  // so ") Z " marks a zombie. Empty text means that the process entry is gone.
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

}  // namespace
}  // namespace ondrix::devtools
