// The agent's command runner with real shells and child processes.
#include "ai/runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>

#include "app/dispatcher.h"
#include "app/serve/event_stream.h"
#include "config/settings.h"
#include "test_support.h"

namespace ondrix::ai {
namespace {

namespace fs = std::filesystem;

struct ConsoleLine {
  std::string line;
  bool is_stderr;
  bool operator==(const ConsoleLine&) const = default;
};

struct RunRecord {
  std::vector<ConsoleLine> lines;
  int exits = 0;
  Json code;
  bool exited_before_first_line = false;
};

// Collects console events per run id.
class ConsoleEvents {
 public:
  explicit ConsoleEvents(EventBus& bus)
      : subscription_(bus.subscribe([this](const Event& e) {
          if (!e.name.starts_with("console-")) return;
          std::lock_guard lock(mutex_);
          auto& r = runs_[e.payload["id"].get<uint64_t>()];
          if (e.name == "console-output") {
            if (r.lines.empty() && r.exits > 0) r.exited_before_first_line = true;
            r.lines.push_back({e.payload["line"], e.payload["stderr"]});
          } else {
            ++r.exits;
            r.code = e.payload["code"];
          }
          changed_.notify_all();
        })) {}

  // Waits (up to 20 s) until `pred(record)` holds; returns a copy.
  template <class Pred>
  RunRecord wait(uint64_t id, Pred pred) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return pred(runs_[id]); });
    return runs_[id];
  }
  RunRecord finished(uint64_t id) {
    return wait(id, [](const RunRecord& r) { return r.exits > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint64_t, RunRecord> runs_;
  EventBus::Subscription subscription_;
};

std::vector<ConsoleLine> out(std::initializer_list<std::string> lines) {
  std::vector<ConsoleLine> v;
  for (const auto& l : lines) v.push_back({l, false});
  return v;
}

// The lines of one stream, in order (the two streams are read by separate
// threads, so their relative order is not fixed).
std::vector<std::string> lines_of(const RunRecord& r, bool is_stderr) {
  std::vector<std::string> v;
  for (const auto& l : r.lines)
    if (l.is_stderr == is_stderr) v.push_back(l.line);
  return v;
}

// Live (not zombie) processes whose process group is `pgid`.
std::vector<int> live_group_members(int pgid) {
  std::vector<int> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != "Z" && state != "X") pids.push_back(std::stoi(name));
  }
  return pids;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.state.vault.with([&](std::optional<VaultSession>& v) {
      v.emplace();
      v->root = workspace.path().string();
    });
  }
  void TearDown() override { EXPECT_TRUE(wait_for_background_threads(std::chrono::seconds(10))); }

  uint64_t run(const std::string& command) {
    auto reply = dispatcher.call("agent_run_command", {{"command", command}});
    EXPECT_TRUE(reply.ok) << command << ": " << reply.error();
    return reply.ok ? reply.value.get<uint64_t>() : 0;
  }

  testing::IsolatedConfig isolated_config;
  testing::TempDir workspace;
  AppContext app;
  ConsoleEvents console{app.events};
  Dispatcher dispatcher{app};
};

TEST_F(RunnerTest, DangerousCommandsAreRefusedByTheFirstMatchingRow) {
  struct Case {
    std::string command;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"RM -RF build", "递归强制删除"},
      {"git rm -rf --cached src/x", "递归强制删除"},
      {"clang-format x.cc", "格式化磁盘"},
      {"git format-patch -1", std::nullopt},
      {"formatter", std::nullopt},
      {"sudo mkfs.ext4 /dev/sdz", "格式化文件系统"},
      {"shutdown now && taskkill /f /im x", "关机/重启"},
      {"RD /S x", "递归删除目录"},
      {"powershell -EncodedCommand abc", "编码执行脚本"},
      {"echo İ rm -rf", "递归强制删除"},
      {"ls -la", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = refusal_message(c.command);
    if (!c.label) {
      EXPECT_EQ(got, std::nullopt) << c.command;
      continue;
    }
    EXPECT_EQ(got, "已拦截危险命令（" + *c.label + "）：" + c.command);
  }
  // Refused commands take no run id.
  const uint64_t a = run("true");
  EXPECT_EQ(dispatcher.call("agent_run_command", {{"command", "RM -RF build"}}).error(),
            "已拦截危险命令（递归强制删除）：RM -RF build");
  app.state.vault.with([](std::optional<VaultSession>& v) { v.reset(); });
  EXPECT_EQ(dispatcher.call("agent_run_command", {{"command", "true"}}).error(), "尚未打开工作区");
  SetUp();
  const uint64_t b = run("true");
  EXPECT_EQ(b, a + 1);
  console.finished(a);
  console.finished(b);
}

// The same intent in its other spellings is refused with the row's label;
// near misses still run.
TEST_F(RunnerTest, DangerousIntentIsRecognisedInOtherSpellings) {
  const std::string rm = "递归强制删除";
  struct Case {
    std::string command;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"rm -fr build", rm},
      {"rm -r -f build", rm},
      {"rm  -rf build", rm},
      {"rm\t-rf build", rm},
      {"rm --recursive --force build", rm},
      {"rm --force --recursive build", rm},
      {"rm --rec --forc build", rm},
      {"rm -Rf build", rm},
      {"rm -f -R build", rm},
      {"rm -rvf build", rm},
      {"rm build -r -f", rm},
      {"/bin/rm -r -f build", rm},
      {"\\rm \"-fr\" build", rm},
      {"cd x && rm -f -r .", rm},
      {"ls | xargs rm -fr", rm},
      {"find . -name '*.o' -delete", rm},
      {"find / -delete", rm},
      {"find . -exec rm -r -f {} +", rm},
      {"rd /q /s x", "递归删除目录"},
      {"rmdir /s x", "递归删除目录"},
      {"del /q /s /f x", "强制删除"},
      {"del /f/s/q x", "强制删除"},
      {"del  /f  /s  /q x", "强制删除"},
      {"reg\tdelete HKCU\\x", "删除注册表项"},
      {"clang-format\n x.cc", "格式化磁盘"},
      // Not the same intent.
      {"rm -r build", std::nullopt},
      {"rm -f build", std::nullopt},
      {"rm -- -rf", std::nullopt},
      {"ls -rf; rm x", std::nullopt},
      {"rm x\nls -f -r", std::nullopt},
      {"find . -name x", std::nullopt},
      {"grep -r -f patterns .", std::nullopt},
      {"del /q x", std::nullopt},
      {"rd x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = refusal_message(c.command);
    if (!c.label) {
      EXPECT_EQ(got, std::nullopt) << c.command;
      continue;
    }
    EXPECT_EQ(got, "已拦截危险命令（" + *c.label + "）：" + c.command) << c.command;
  }
}

TEST_F(RunnerTest, OutputStreamsLineByLineAndEveryRunExitsOnce) {
  struct Case {
    std::string command;
    std::vector<std::string> out;
    std::vector<std::string> err;
    Json code;
  };
  const Case cases[] = {
      {"printf 'a\\r\\nb\\r\\n'", {"a", "b"}, {}, 0},
      {"printf 'lone\\rcr\\nlast'", {"lone\rcr", "last"}, {}, 0},
      {"echo out; echo err >&2; exit 3", {"out"}, {"err"}, 3},
      {"printf 'ok\\n\\377bad\\nafter\\n'; echo still >&2", {"ok"}, {"still"}, 0},
      {"printf '中文\\n'; kill -9 $$", {"中文"}, {}, 128 + 9},
      {"pwd", {workspace.path().string()}, {}, 0},
  };
  for (const auto& c : cases) {
    auto r = console.finished(run(c.command));
    EXPECT_EQ(lines_of(r, false), c.out) << c.command;
    EXPECT_EQ(lines_of(r, true), c.err) << c.command;
    EXPECT_EQ(r.code, c.code) << c.command;
    EXPECT_EQ(r.exits, 1) << c.command;
  }
}

TEST_F(RunnerTest, LinesArriveWhileTheCommandIsStillRunning) {
  const uint64_t id = run("echo first; printf partial; sleep 2; echo ' end'");
  auto early = console.wait(id, [](const RunRecord& r) { return !r.lines.empty(); });
  EXPECT_EQ(early.exits, 0) << "the first line came only with the exit";
  ASSERT_FALSE(early.lines.empty());
  EXPECT_EQ(early.lines[0].line, "first");
  auto r = console.finished(id);
  EXPECT_EQ(r.lines, out({"first", "partial end"}));
  EXPECT_EQ(r.code, 0);
}

TEST_F(RunnerTest, KillEndsTheWholeProcessGroup) {
  const uint64_t id = run("echo $$; sleep 100 & sleep 100");
  auto started = console.wait(id, [](const RunRecord& r) { return !r.lines.empty(); });
  ASSERT_FALSE(started.lines.empty());
  const int shell = std::stoi(started.lines[0].line);
  // Both sleeps are running in the run's own group.
  for (int i = 0; i < 200 && live_group_members(shell).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(live_group_members(shell).size(), 3u);  // the shell and both sleeps
  EXPECT_NE(::getpgid(0), shell);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dispatcher.call("agent_kill_command", {{"id", id}}).value, nullptr);
  auto r = console.finished(id);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(r.code, 128 + SIGTERM);
  EXPECT_EQ(r.exits, 1);
  EXPECT_TRUE(live_group_members(shell).empty());
  // Killing a finished or unknown run is ignored.
  EXPECT_EQ(dispatcher.call("agent_kill_command", {{"id", id}}).value, nullptr);
  EXPECT_EQ(dispatcher.call("agent_kill_command", {{"id", 1ull << 40}}).value, nullptr);
}

// A command printing without a line feed costs a bounded line: 10 MB come
// out as one line of 64 KB with the marker, and the next line follows.
TEST_F(RunnerTest, AnEndlessLineIsCut) {
  const uint64_t id = run("head -c 10000000 /dev/zero | tr '\\0' a; echo; echo next");
  auto r = console.wait(id, [](const RunRecord& r) { return r.exits > 0 && r.lines.size() >= 2; });
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].line, std::string(64 * 1024, 'a') + "…");
  EXPECT_EQ(r.lines[1].line, "next");
  EXPECT_EQ(r.code, 0);
}

// The shell has ended but left a process in its group: Stop still ends it.
TEST_F(RunnerTest, StopReachesWhatTheShellLeftRunning) {
  const uint64_t id = run("sleep 100 >/dev/null 2>&1 & echo $!");
  auto r = console.wait(id, [](const RunRecord& r) { return r.exits > 0 && !r.lines.empty(); });
  ASSERT_EQ(r.lines.size(), 1u);
  const int grandchild = std::stoi(r.lines[0].line);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(::kill(grandchild, 0), 0) << "still running after the shell ended";
  EXPECT_EQ(dispatcher.call("agent_kill_command", {{"id", id}}).value, nullptr);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(grandchild)) ||
           testing::read_text("/proc/" + std::to_string(grandchild) + "/stat").find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(r.exits, 1);
}

TEST_F(RunnerTest, ToolEnvironmentIsAddedAndTheKeyStaysOut) {
  testing::write_text(workspace / "tools/node/bin/node", "#!/bin/sh\necho v20.0.0\n");
  fs::permissions(workspace / "tools/node/bin/node", fs::perms::owner_all);
  config::AppSettings s;
  s.node_path = (workspace / "tools/node").string();
  s.ai_api_key = "sk-very-secret-key";
  config::save_settings(s);
  auto r = console.finished(run("echo \"$PATH\"; echo \"${JAVA_HOME-unset}\"; env"));
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].line, (workspace / "tools/node/bin").string() + ":" + std::getenv("PATH"));
  EXPECT_EQ(r.lines[1].line, "unset");
  for (const auto& l : r.lines) EXPECT_EQ(l.line.find("sk-very-secret-key"), std::string::npos) << l.line;
}

TEST_F(RunnerTest, RunsThatCannotStartStillExitOnce) {
  // The workspace folder is gone: the shell cannot start in it.
  app.state.vault.with([&](std::optional<VaultSession>& v) { v->root = (workspace / "missing").string(); });
  auto r = console.finished(run("echo never"));
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].line.rfind("启动失败：", 0), 0u) << r.lines[0].line;
  EXPECT_TRUE(r.lines[0].is_stderr);
  EXPECT_EQ(r.code, nullptr);
  EXPECT_EQ(r.exits, 1);

  // No thread for the run: the same ending, at once.
  auto fail = [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category(), "no threads"); };
  const uint32_t id = start_run(app.events, "echo never", workspace.path().string(), {}, fail);
  auto f = console.finished(id);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0].line.rfind("启动失败：", 0), 0u);
  EXPECT_EQ(f.code, nullptr);
  EXPECT_EQ(f.exits, 1);
}

// What one event stream (one browser tab) was sent for run `id`.
struct TabRecord {
  std::vector<std::string> lines;
  int exits = 0;
  bool exit_last = false;  // nothing of the run came after its exit
  bool dropped = false;
};

// Reads `stream` like a tab that needs `seconds_per_mb` to handle each
// megabyte it is sent, until the run's exit or the stream's end.
TabRecord read_like_a_tab(serve::EventStream& stream, uint64_t id, double seconds_per_mb) {
  TabRecord r;
  std::string piece;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (r.exits == 0 && std::chrono::steady_clock::now() < give_up) {
    if (!stream.take(piece)) {
      r.dropped = true;
      break;
    }
    for (size_t at = 0, end; (end = piece.find('\n', at)) != std::string::npos; at = end + 1) {
      if (piece.compare(at, 6, "data: ") != 0) continue;  // ": connected", a message's end
      const Json event = Json::parse(piece.substr(at + 6, end - at - 6));
      if (event["payload"]["id"] != id) continue;
      if (event["event"] == "console-output") {
        r.exit_last = false;
        for (const auto& line : event["payload"]["lines"]) r.lines.push_back(line);
      } else if (event["event"] == "console-exit") {
        ++r.exits;
        r.exit_last = true;
      }
    }
    const double pause = piece.size() / 1e6 * seconds_per_mb;
    std::this_thread::sleep_for(std::chrono::duration<double>(piece.empty() ? 0.002 : pause));
  }
  return r;
}

// A tab that handles events slower than the command prints them holds the
// command back instead of being dropped: it gets every line and then the
// exit (at full speed the backlog would pass the stream's limit many times).
TEST_F(RunnerTest, ASlowTabHoldsTheCommandBackAndGetsEveryLineAndTheExit) {
  serve::EventStream tab(app.events, {});
  constexpr int kLines = 400000;  // about 5 MB of events (console lines travel in batches)
  const uint64_t id = run("seq -f 'line %.0f' 1 " + std::to_string(kLines));
  const TabRecord r = read_like_a_tab(tab, id, 0.25);
  EXPECT_FALSE(r.dropped);
  ASSERT_EQ(r.lines.size(), static_cast<size_t>(kLines));
  for (int i : {0, kLines / 2, kLines - 1}) EXPECT_EQ(r.lines[i], "line " + std::to_string(i + 1));
  EXPECT_EQ(r.exits, 1);
  EXPECT_TRUE(r.exit_last);
  EXPECT_EQ(console.finished(id).exits, 1);
}

// A tab that reads nothing is given up after its patience; the run goes on
// at full speed for everyone else and ends.
TEST_F(RunnerTest, AStuckTabIsDroppedAndTheRunStillEnds) {
  serve::EventStream stuck(app.events, {.high_water_bytes = 64 * 1024, .patience = std::chrono::milliseconds(300)});
  constexpr int kLines = 20000;
  const uint64_t id = run("seq 1 " + std::to_string(kLines));
  auto r = console.finished(id);
  EXPECT_EQ(r.exits, 1);
  EXPECT_EQ(r.lines.size(), static_cast<size_t>(kLines));
  std::string piece;
  EXPECT_TRUE(stuck.take(piece) == false) << "the stuck tab was kept";
}

}  // namespace
}  // namespace ondrix::ai
