// The code search commands through the dispatcher and through the built
// binary, on real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>

#include "app/dispatcher.h"
#include "build_paths.h"
#include "test_support.h"

// Exercises the code search commands at three levels: a Dispatcher called in process, one `ondrix
// call` process per query, and a long-lived `ondrix stdio` child that also reports changes on
// disk. The in-process tests write files into a temporary folder, open it with open_vault or fill
// the session by hand, and compare whole JSON replies. The process tests give the binary a home
// folder of its own, so its cache lands there and carries over between runs. In the stdio test
// each change on disk is followed by a wait for its event before the index is queried.
extern char** environ;

namespace ondrix {
namespace {

using testing::write_text;

class CodeCommandsTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: `config` is in place before `app`
  // exists, and `d`, which is built on `app`, goes away before it.
  testing::IsolatedConfig config;
  testing::TempDir vault;
  AppContext app;
  Dispatcher d{app};

  void write(const std::string& rel, const std::string& text) { write_text(vault / rel, text); }
  // A failed call is recorded with the command's name but does not end the test; the caller then
  // compares against the error value.
  Json ok(const std::string& command, Json args) {
    auto r = d.call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value;
    return r.value;
  }
};

TEST_F(CodeCommandsTest, NeedAnOpenWorkspace) {
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"code_symbol_search", {{"query", "a"}}},
           {"code_file_symbols", {{"path", "a"}}},
           {"code_file_search", {{"query", "a"}}},
           {"code_text_search", {{"query", "a"}}}}) {
    auto r = d.call(command, args);
    EXPECT_FALSE(r.ok) << command;
    EXPECT_EQ(r.error(), "尚未打开工作区") << command;
  }
  // A query of white space alone gets an empty list even with no workspace open, so the blank
  // query is settled before the workspace is asked for.
  EXPECT_EQ(ok("code_text_search", {{"query", " \t"}}), Json::array());
}

TEST_F(CodeCommandsTest, AnswerInTheirRecordShapes) {
  write("src/UserService.java", "public class UserService {\n  public User getUser(int id) {\n");
  write("src/app/user.ts", "// user\nexport const user_id = (x) => x;\n");
  write("notes.md", "the USER guide\n");
  ASSERT_TRUE(d.call("open_vault", {{"path", vault.path().string()}}).ok);

  // Null `kinds` and `limit` are accepted and restrict nothing. The order counts too: the two
  // names that begin with "user" come before getUser, which has it inside. The Java braces are
  // never closed, yet getUser still gets UserService as its container.
  EXPECT_EQ(ok("code_symbol_search", {{"query", "user"}, {"kinds", nullptr}, {"limit", nullptr}}),
            Json::parse(R"([
              {"kind":"function","name":"user_id","line":2,"container":null,"path":"src/app/user.ts"},
              {"kind":"class","name":"UserService","line":1,"container":null,"path":"src/UserService.java"},
              {"kind":"method","name":"getUser","line":2,"container":"UserService","path":"src/UserService.java"}
            ])"));
  EXPECT_EQ(ok("code_symbol_search", {{"query", "user"}, {"kinds", {"method"}}, {"limit", 1}}).size(), 1u);
  EXPECT_EQ(ok("code_file_symbols", {{"path", "src/UserService.java"}}),
            Json::parse(R"([{"kind":"class","name":"UserService","line":1,"container":null},
                            {"kind":"method","name":"getUser","line":2,"container":"UserService"}])"));
  // Paths are matched as stored, with forward slashes; an unknown path gives an empty list and not
  // an error.
  EXPECT_EQ(ok("code_file_symbols", {{"path", "src\\UserService.java"}}), Json::array());
  // Only paths are searched here: notes.md has the word in its text and is not listed.
  EXPECT_EQ(ok("code_file_search", {{"query", "user"}}),
            Json::parse(R"([{"path":"src/app/user.ts","name":"user.ts"},
                            {"path":"src/UserService.java","name":"UserService.java"}])"));
  EXPECT_EQ(ok("code_text_search", {{"query", "user "}, {"maxResults", 0}}),
            Json::parse(R"([{"path":"notes.md","line_no":1,"text":"the USER guide"},
              {"path":"src/UserService.java","line_no":1,"text":"public class UserService {"},
              {"path":"src/UserService.java","line_no":2,"text":"public User getUser(int id) {"},
              {"path":"src/app/user.ts","line_no":1,"text":"// user"},
              {"path":"src/app/user.ts","line_no":2,"text":"export const user_id = (x) => x;"}])"));
  EXPECT_EQ(ok("code_text_search", {{"query", "USER"}, {"caseSensitive", true}}),
            Json::parse(R"([{"path":"notes.md","line_no":1,"text":"the USER guide"}])"));
}

// A file that grew (here to 1 TiB) since the index recorded its size is read
// only as far as that size: no crash, and the lines found are those within.
TEST_F(CodeCommandsTest, TextSearchReadsWithinTheRecordedSize) {
  write("a.ts", "needle one\n");
  write("b.ts", "needle two\n");
  // The session is filled by hand so that the recorded sizes stay at 11 bytes, the length of
  // "needle one\n" and of "needle two\n", whatever is written to the files afterwards.
  app.state.vault.with([&](std::optional<VaultSession>& v) {
    v.emplace();
    v->root = vault.path().string();
    v->code.files["a.ts"] = {.name = "a.ts", .mtime = 1, .size = 11};
    v->code.files["b.ts"] = {.name = "b.ts", .mtime = 1, .size = 11};
  });
  {
    const int fd = ::open((vault / "a.ts").c_str(), O_WRONLY);
    // Growing a file this way writes no data: the added range reads as zero bytes, so the test
    // needs no terabyte of disk.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
    ::close(fd);
  }
  // The first 11 bytes are unchanged and end right after the first line break, so "needle three"
  // lies wholly beyond the recorded size and must not be found.
  write("b.ts", "needle two\nneedle three, written after the index looked\n");
  EXPECT_EQ(ok("code_text_search", {{"query", "needle"}}),
            Json::parse(R"([{"path":"a.ts","line_no":1,"text":"needle one"},
                            {"path":"b.ts","line_no":1,"text":"needle two"}])"));
}

// Runs `ondrix call` with its own configuration folder.
std::pair<int, std::string> run_cli(const testing::TempDir& home, const std::string& args) {
  // The paths are quoted for the shell, but `args` goes in as it is, so callers do their own
  // quoting. Error output is merged into the result, which puts it into the failure message; on
  // success the text must still parse as JSON.
  const std::string cmd = "env -u DBUS_SESSION_BUS_ADDRESS HOME='" + home.path().string() +
                          "' XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_DATA_HOME='" +
                          (home / "data").string() + "' " + ONDRIX_BIN + " " + args + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  // Drained to the end before pclose, which closes the pipe and waits for the command; closing
  // earlier could cut the output short.
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CodeCommandsCli, ReopeningFollowsEditsAndDeletions) {
  testing::TempDir home;
  const auto vault = home / "ws";
  write_text(vault / "a.py", "class Alpha:\n    def run(self):\n");
  // Leaves a JSON string and a shell quote open; `names` closes both, so "alp" becomes
  // '{"query":"alp"}'. A query must hold no quotes or backslashes.
  const std::string call = "call --vault '" + vault.string() + "' code_symbol_search '{\"query\":\"";
  auto names = [&](const std::string& query) {
    auto [code, out] = run_cli(home, call + query + "\"}'");
    EXPECT_EQ(code, 0) << out;
    std::vector<std::string> found;
    for (const auto& hit : Json::parse(out)) found.push_back(hit["path"].get<std::string>() + ":" + hit["name"].get<std::string>());
    return found;
  };
  EXPECT_EQ(names("alp"), std::vector<std::string>{"a.py:Alpha"});
  // The file shrinks from 32 to 16 bytes, so the change shows in its size even if both writes fall
  // within one millisecond.
  write_text(vault / "a.py", "class Alphabet:\n");
  write_text(vault / "b/c.ts", "export interface AlphaProps {}\n");
  EXPECT_EQ(names("alp"), (std::vector<std::string>{"a.py:Alphabet", "b/c.ts:AlphaProps"}));
  std::filesystem::remove(vault / "a.py");
  EXPECT_EQ(names("alp"), std::vector<std::string>{"b/c.ts:AlphaProps"});
  // The cache folder appears below the temporary home, which shows that the runs used it and not
  // the user's own configuration.
  EXPECT_TRUE(std::filesystem::is_directory(home / "config/com.ondrix.app/cache/code-index"));
}

// `ondrix stdio` as a child with its own configuration folder: requests in,
// replies and events out, one JSON text per line.
class StdioChild {
 public:
  // If a pipe cannot be made, the object keeps its -1 values, and `call` then returns null because
  // its write fails.
  explicit StdioChild(const testing::TempDir& home) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The actions run in order, so the pipe ends are closed only after being copied to 0 and 1. A
    // child that kept in[1] would hold its own input open and never see it end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> env = {"HOME=" + home.path().string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string()};
    // Inherited values of the variables set above are left out, so that no name appears twice with
    // the old value beside the new.
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (!v.starts_with("HOME=") && !v.starts_with("XDG_") && !v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
        env.push_back(v);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, which must not grow or change from here until
    // the spawn.
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string bin = ONDRIX_BIN, sub = "stdio";
    char* argv[] = {bin.data(), sub.data(), nullptr};
    // A failed spawn leaves the process number unspecified, so it is reset to keep the destructor
    // from waiting for an unrelated one.
    if (::posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~StdioChild() {
    ::close(to_);  // end of input: the child finishes and exits
    ::close(from_);
    // Has to follow the closing of `to_`: the child runs until its input ends, so waiting first
    // would hang.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Sends a command and returns its reply; events met on the way are kept.
  Json call(const std::string& cmd, const Json& args) {
    const std::string line = Json{{"id", ++id_}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return nullptr;
    Json reply;
    // The lambda stores the matching reply and reports true in one expression. If none arrives,
    // `reply` stays null.
    next([&](const Json& j) { return j.contains("id") && j["id"] == id_ ? (reply = j, true) : false; });
    return reply;
  }
  // Waits (at most 10 s, the watcher debounces) for a "vault-changed" event
  // whose `code_changed` holds `rel`.
  bool code_changed(const std::string& rel) {
    auto match = [&](const Json& j) {
      if (!j.contains("event") || j["event"] != "vault-changed") return false;
      const auto& list = j["payload"]["code_changed"];
      return std::find(list.begin(), list.end(), Json(rel)) != list.end();
    };
    // Events put aside while `call` waited for a reply are looked at first. A match is removed, so
    // a second wait for the same path, as for a creation and then a deletion, needs another event.
    for (auto it = events_.begin(); it != events_.end(); ++it)
      if (match(*it)) {
        events_.erase(it);
        return true;
      }
    return next(match);
  }

 private:
  bool next(const std::function<bool(const Json&)>& wanted) {
    // Each turn either uses up one line or reads more data, and the bound stops a child that keeps
    // sending unwanted lines.
    for (int spins = 0; spins < 1000; ++spins) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        // With exceptions turned off, a malformed line gives a discarded value that contains no
        // key, so it is passed over.
        Json j = Json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        if (wanted(j)) return true;
        if (j.contains("event")) events_.push_back(std::move(j));
        continue;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      char buf[65536];
      // One read may bring part of a line or several lines; what is left stays in `buffer_` for
      // the next turn or the next call.
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  long id_ = 0;
  std::string buffer_;
  std::vector<Json> events_;
};

TEST(CodeCommandsStdio, WatcherBatchesReachTheIndex) {
  testing::TempDir home;
  const auto vault = home / "ws";
  // Present before the folder is opened and never touched again; the last check shows that the
  // batches in between left its symbols in place.
  write_text(vault / "keep.ts", "export class Keep {}\n");
  StdioChild child(home);
  ASSERT_TRUE(child.call("open_vault", {{"path", vault.string()}})["ok"].get<bool>());
  auto symbols = [&](const std::string& query) {
    std::vector<std::string> found;
    const Json reply = child.call("code_symbol_search", {{"query", query}});
    for (const auto& hit : reply["result"])
      found.push_back(hit["path"].get<std::string>() + ":" + hit["name"].get<std::string>());
    return found;
  };

  write_text(vault / "src/fresh.ts", "export class FreshThing {}\n");
  // Asserted, because without the event the query below would race with the watcher.
  ASSERT_TRUE(child.code_changed("src/fresh.ts"));
  EXPECT_EQ(symbols("freshth"), std::vector<std::string>{"src/fresh.ts:FreshThing"});

  std::filesystem::remove(vault / "src/fresh.ts");
  ASSERT_TRUE(child.code_changed("src/fresh.ts"));
  EXPECT_EQ(symbols("freshth"), std::vector<std::string>{});

  // A folder moved in brings its files; removing it takes them away.
  write_text(home / "outside/pkg/mod.py", "def moved_in():\n");
  // The rename brings in a whole folder in one step and writes no file inside the workspace, yet
  // the event must name the file and not just the folder.
  std::filesystem::rename(home / "outside/pkg", vault / "pkg");
  ASSERT_TRUE(child.code_changed("pkg/mod.py"));
  EXPECT_EQ(symbols("moved_in"), std::vector<std::string>{"pkg/mod.py:moved_in"});
  std::filesystem::remove_all(vault / "pkg");
  ASSERT_TRUE(child.code_changed("pkg/mod.py"));
  EXPECT_EQ(symbols("moved_in"), std::vector<std::string>{});
  EXPECT_EQ(symbols("keep"), std::vector<std::string>{"keep.ts:Keep"});
}

}  // namespace
}  // namespace ondrix
