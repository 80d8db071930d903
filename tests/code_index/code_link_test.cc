// Links to code symbols: resolution over a real code index of Java,
// TypeScript and Python files, and the command, where notes win.
#include "code_index/code_link.h"

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::code_index {
namespace {

using testing::write_text;

// The fixture builds a small vault of Java, TypeScript, Python and JavaScript sources before the
// test body runs. Expected line numbers in the tests count lines inside these literals, so adding
// a line to one shifts them.
class CodeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("src/main/java/com/acme/UserService.java",
          "package com.acme;\n"
          "\n"
          "public class UserService {\n"
          "  private final Repo repo;\n"
          "  public List<User> findAll() {\n"
          "    return repo.all();\n"
          "  }\n"
          "}\n");
    write("src/app/user.ts",
          "export function save(u: User) {}\n"
          "export class UserStore {\n"
          "  load(id: string) {\n"
          "  }\n"
          "}\n"
          "export async function load() {}\n");
    write("tools/report.py",
          "def findAll():\n"
          "    pass\n"
          "\n"
          "class Report:\n"
          "    def render(self):\n"
          "        pass\n"
          "    def findAll(self):\n"
          "        pass\n");
    // A function named like the class, earlier in path order: classes come first.
    write("a/helpers.js", "function UserService() {}\n");
  }
  void write(const std::string& rel, const std::string& text) { write_text(vault / rel, text); }
  CodeIndex open() { return open_code_index(vault.path(), cache.path() / "code.json"); }

  testing::TempDir vault;
  testing::TempDir cache;
};

// Both outcomes become plain strings, such as "tools/report.py:4 class Report" or "null", so one
// table can hold hits and misses.
std::string described(const std::optional<CodeLink>& link) {
  if (!link) return "null";
  return link->path + ":" + std::to_string(link->line) + " " + link->kind + " " + link->name;
}

TEST_F(CodeLinkTest, ResolvesClassesMembersFilesAndFileSymbols) {
  const CodeIndex index = open();
  struct Case {
    const char* target;
    const char* expected;
  };
  // Spaces around either half and an alias after `|` are dropped. Paths match without regard to
  // case and accept backslashes or a leading `./`, but symbol names are case-sensitive:
  // `userservice` finds nothing. A known file with an unknown symbol gives null, not the file.
  const Case cases[] = {
      {"UserService", "src/main/java/com/acme/UserService.java:3 class UserService"},
      {" UserService # findAll ", "src/main/java/com/acme/UserService.java:5 method findAll"},
      {"UserService#findAll|alias", "src/main/java/com/acme/UserService.java:5 method findAll"},
      {"Report#findAll", "tools/report.py:7 function findAll"},
      {"Report", "tools/report.py:4 class Report"},
      {"findAll", "src/main/java/com/acme/UserService.java:5 method findAll"},
      {"UserStore#load", "src/app/user.ts:3 method load"},
      {"src/app/user.ts#load", "src/app/user.ts:3 method load"},
      {"src\\app\\user.ts#save", "src/app/user.ts:1 function save"},
      {"src/app/user.ts", "src/app/user.ts:1 file user.ts"},
      {"./SRC/App/User.ts", "src/app/user.ts:1 file user.ts"},
      {"report.py", "tools/report.py:1 file report.py"},
      {"userservice", "null"},
      {"UserService#missing", "null"},
      {"src/app/user.ts#missing", "null"},
      {"src/app/none.ts", "null"},
      {"#findAll", "null"},
      {"", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(described(resolve_code_link(index, c.target)), c.expected) << c.target;
}

TEST_F(CodeLinkTest, TheCommandLetsANoteOfTheSameNameWin) {
  testing::IsolatedConfig config;
  AppContext app;
  Dispatcher d{app};
  // With no vault open the command reports an error, which differs from the null given for a link
  // that does not resolve.
  EXPECT_EQ(d.call("resolve_code_link", {{"target", "UserService"}}).error(), "尚未打开知识库");
  write("notes/Report.md", "# Report\n");
  ASSERT_TRUE(d.call("open_vault", {{"path", vault.path().string()}}).ok);
  auto r = d.call("resolve_code_link", {{"target", "UserService#findAll"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, Json::parse(R"({"path":"src/main/java/com/acme/UserService.java","line":5,"kind":"method","name":"findAll"})"));
  // The class Report is in the index, and `Report#findAll` resolves in the test above, yet the
  // note takes both, as it takes its own path without the extension.
  for (auto* target : {"Report", "Report#findAll", "notes/Report"}) {
    r = d.call("resolve_code_link", {{"target", target}});
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_TRUE(r.value.is_null()) << target;
  }
}

}  // namespace
}  // namespace ondrix::code_index
