// Runs the built `ondrix` binary as a user or script would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <map>
#include <cstdio>

#include "build_paths.h"
#include "test_support.h"
#include "util/json.h"

namespace ondrix {
namespace {

// Outcome of one finished process. `run` fills it, and the tests print `err` when an exit code is
// not the expected one.
struct CliRun {
  int exit_code;
  std::string out;
  std::string err;
};

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens the string again. For example a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliTest : public ::testing::Test {
 protected:
  testing::TempDir home;

  // Runs the binary through the shell and waits for it to end. `args` is pasted in unquoted so
  // that it can hold several words; callers quote paths and JSON themselves. Input and stderr go
  // through files, which leaves stdout as the one pipe to drain.
  CliRun run(const std::string& args, const std::string& input = "") {
    auto err_file = home / "stderr.txt";
    auto in_file = home / "stdin.txt";
    testing::write_text(in_file, input);
    // HOME and both XDG folders point into the temporary folder, so a run neither reads nor
    // changes the real user's settings.
    std::string cmd = "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + shell_quote(home.path()) +
                      " XDG_CONFIG_HOME=" + shell_quote((home / "config").string()) +
                      " XDG_DATA_HOME=" + shell_quote((home / "data").string()) + " " +
                      ONDRIX_BIN + " " + args + " <" + shell_quote(in_file) + " 2>" +
                      shell_quote(err_file);
    CliRun r{};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = ::pclose(p);
    // `pclose` returns a wait status, not an exit code. A shell that did not exit normally gives
    // -1, which matches no expected code.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testing::read_text(err_file);
    return r;
  }
};

TEST_F(CliTest, CallPrintsResultsAndRejections) {
  auto settings = run("call get_settings");
  ASSERT_EQ(settings.exit_code, 0) << settings.err;
  auto j = Json::parse(settings.out);
  EXPECT_EQ(j.size(), 27u);
  EXPECT_EQ(j.begin().key(), "theme");

  struct Case {
    std::string args;
    int code;
    std::string out;
    std::string err;
  };
  // Results go to stdout as JSON with a newline, failures to stderr with exit code 1.
  const Case cases[] = {
      {"call nope", 1, "", "Command nope not found\n"},
      {"call rename_path '{\"path\":\"a\"}'", 1, "",
       "invalid args `newName` for command `rename_path`: command rename_path missing required key newName\n"},
      {"call read_text_file '{\"path\":\"a\"}'", 1, "", "尚未打开知识库\n"},
      {"call git_status", 1, "", "尚未打开工作区\n"},
      {"call get_all_notes", 0, "[]\n", ""},
      {"call get_vault_root", 0, "\"\"\n", ""},
      {"call get_settings '[1'", 1, "", ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    // An empty `err` means "not compared": the row with the malformed `[1` pins only the exit code
    // and the empty stdout.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.args;
    }
  }
}

TEST_F(CliTest, CallWithVaultOpensItFirst) {
  std::filesystem::create_directories(home / "v");
  auto r = run("call --vault " + shell_quote((home / "v").string()) + " get_vault_root");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out), (home / "v").string());
  auto missing = run("call --vault " + shell_quote((home / "nope").string()) + " get_vault_root");
  EXPECT_EQ(missing.exit_code, 1);
  // `rfind` from position 0 is a starts-with test; the rest of the message is left open.
  EXPECT_EQ(missing.err.rfind("无法访问文件夹：", 0), 0u);
}

TEST_F(CliTest, StdioAnswersEveryLineAndSurvivesBadInput) {
  // Eight lines give seven replies: the empty line gets none, three cannot be tied to an id, and
  // four carry one.
  const std::string input =
      "{\"id\":1,\"cmd\":\"get_vault_root\",\"args\":{}}\n"
      "not json\n"
      "[1,2]\n"
      "{\"id\":2,\"cmd\":\"read_text_file\",\"args\":\"oops\"}\n"
      "{\"id\":3,\"cmd\":\"read_text_file\",\"args\":{\"path\":\"\\u00e9\"}}\n"
      "\n"
      "{\"id\":\"x\",\"cmd\":\"nope\"}\n"
      "{\"id\":4,\"cmd\":\"get_settings\",\"args\":{\"s\":\"\xff\"}}\n";
  auto r = run("stdio", input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Replies come back as they finish; match them by id.
  std::map<std::string, Json> by_id;
  int without_id = 0;
  std::istringstream out(r.out);
  for (std::string l; std::getline(out, l);) {
    auto j = Json::parse(l);
    // Indexing a missing key yields null, so a reply without an id counts like one with a null id.
    if (j["id"].is_null())
      ++without_id;
    else
      by_id[j["id"].dump()] = j;
  }
  EXPECT_EQ(without_id, 3);  // "not json", "[1,2]" and the invalid UTF-8 line
  ASSERT_EQ(by_id.size(), 4u);
  EXPECT_EQ(by_id["1"], Json({{"id", 1}, {"ok", true}, {"result", ""}}));
  EXPECT_EQ(by_id["2"]["error"],
            "invalid args `path` for command `read_text_file`: command read_text_file missing required key path");
  EXPECT_EQ(by_id["3"]["error"], "尚未打开知识库");
  EXPECT_EQ(by_id["\"x\""], Json({{"id", "x"}, {"ok", false}, {"error", "Command nope not found"}}));
}

TEST_F(CliTest, VersionAndHelp) {
  auto v = run("--version");
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "0.1.0\n");
  auto h = run("--help");
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_NE(h.out.find("serve"), std::string::npos);
}

}  // namespace
}  // namespace ondrix
