/*
 * Drives commands through the dispatcher inside the test process and checks the replies. `call`
 * waits for a command and returns its reply, while `submit` hands the reply to a callback. Main
 * commands run one after another on a single thread of the dispatcher, and Task commands do not
 * queue behind them. The commands share the state in `AppContext`, whose guarded fields the tests
 * lock, fill or poison directly to set up a situation.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "app/after_reply.h"
#include "app/command_table.h"
#include "test_support.h"

namespace ondrix {
namespace {

// Members are built in this order and destroyed in reverse: the isolated configuration is in place
// before the context exists, and the dispatcher goes before the context it was built from.
class DispatcherTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  AppContext app;
  Dispatcher dispatcher{app};
};

TEST_F(DispatcherTest, TableHoldsEveryCommandOnceWithFiveTasks) {
  std::set<std::string> names;
  int tasks = 0;
  for (const auto& c : all_commands()) {
    // `insert` reports false for a name already in the set, so a duplicate is named in the
    // failure.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    if (c.mode == Mode::Task) ++tasks;
  }
  EXPECT_EQ(names.size(), 83u);
  EXPECT_EQ(tasks, 5);
  // Together with the count of five, these five distinct names show that no other command is a
  // Task.
  for (auto* task : {"ai_chat", "docs_ai_classify", "docs_quick_op", "mcp_sync", "mcp_test"})
    EXPECT_EQ(find_command(task)->mode, Mode::Task) << task;
}

TEST_F(DispatcherTest, RejectsUnknownNamesAndBadArguments) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Each row fails at the first argument that does not fit. `rename_path` with an empty array
  // lacks both keys and reports `path`; once `path` is given, `newName` is the one reported. In
  // `save_image` the 1 is accepted and 256, one above the byte range, is refused.
  const Case cases[] = {
      {"nope", Json::object(), "Command nope not found"},
      {"Get_settings", Json::object(), "Command Get_settings not found"},
      {"rename_path", {{"path", "a"}},
       "invalid args `newName` for command `rename_path`: command rename_path missing required key newName"},
      {"rename_path", Json::array(),
       "invalid args `path` for command `rename_path`: command rename_path missing required key path"},
      {"read_text_file", {{"path", 3}},
       "invalid args `path` for command `read_text_file`: invalid type: integer, expected a string"},
      {"git_log", {{"limit", -1}},
       "invalid args `limit` for command `git_log`: invalid type: integer (negative), expected a non-negative integer"},
      {"save_image", {{"data", {1, 256}}, {"ext", "png"}},
       "invalid args `data` for command `save_image`: invalid type: integer, expected a byte (0..255)"},
      {"save_settings", {{"settings", "x"}},
       "invalid args `settings` for command `save_settings`: invalid type: string, expected a map"},
      // Arguments are checked in declaration order, before the vault check.
      {"create_folder", {{"parent", 1}},
       "invalid args `parent` for command `create_folder`: invalid type: integer, expected a string"},
  };
  for (const auto& c : cases) {
    auto reply = dispatcher.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.error(), c.error) << c.command;
  }
}

TEST_F(DispatcherTest, NoVaultOpenGivesTheRightAnswer) {
  struct Case {
    const char* command;
    Json args;
    bool ok;
    Json value;
  };
  // With no vault open, commands fall into two groups: some reject with a message saying what is
  // missing, others succeed with an empty list, an empty string or null.
  const Case cases[] = {
      {"read_text_file", {{"path", "a"}}, false, "尚未打开知识库"},
      {"list_dir", {{"path", nullptr}}, false, "尚未打开知识库"},
      {"mcp_sync", Json::object(), false, "未选择 MCP 服务，请先在设置中配置并激活"},
      {"git_status", Json::object(), false, "尚未打开工作区"},
      {"docs_quick_op", {{"path", "a"}, {"op", "summarize"}}, false, "未配置 AI API Key，请到 设置 → AI 中填写"},
      {"get_all_notes", Json::object(), true, Json::array()},
      {"get_note_list", Json::object(), true, Json::array()},
      {"get_backlinks", {{"path", "a"}}, true, Json::array()},
      {"get_tags", Json::object(), true, Json::array()},
      {"get_vault_root", Json::object(), true, ""},
      {"resolve_link", {{"target", "x"}}, true, {{"path", nullptr}, {"ambiguous", false}}},
      {"get_pending_file", Json::object(), true, nullptr},
  };
  for (const auto& c : cases) {
    auto reply = dispatcher.call(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command;
    // A failed reply carries its error text in `value`, so one column serves both outcomes.
    EXPECT_EQ(reply.value, c.value) << c.command;
  }
}

TEST_F(DispatcherTest, CommandsOfLaterBuildsRejectNamingTheCommand) {
  // An unbuilt command that answers without a vault; its one argument is a record.
  const Command* unbuilt = nullptr;
  // Picks a command without a handler that gets past the earlier checks: no vault needed, and at
  // most one argument, which an empty object can satisfy. The last match wins.
  for (const auto& c : all_commands())
    if (!c.handler && c.not_open == NotOpen::Allowed && c.args.size() <= 1 &&
        (c.args.empty() || c.args[0].type == ArgType::Record))
      unbuilt = &c;
  // Once every such command has a handler there is nothing to test, so the test skips instead of
  // failing.
  if (!unbuilt) GTEST_SKIP() << "every command is built";
  Json args = Json::object();
  for (const auto& a : unbuilt->args) args[a.key] = Json::object();
  auto reply = dispatcher.call(unbuilt->name, args);
  ASSERT_FALSE(reply.ok);
  EXPECT_NE(reply.error().find(unbuilt->name), std::string::npos);
}

TEST_F(DispatcherTest, PendingFileIsAnsweredOnce) {
  // Set directly in the state; the first call takes the path out, so the second finds null.
  app.state.pending_file.with([](auto& p) { p = "/tmp/a.md"; });
  EXPECT_EQ(dispatcher.call("get_pending_file").value, "/tmp/a.md");
  EXPECT_EQ(dispatcher.call("get_pending_file").value, nullptr);
}

TEST_F(DispatcherTest, PoisonedVaultLockRejectsLaterCommands) {
  // An unexpected exception type leaving `with` marks the lock as poisoned, because the guarded
  // value may be half changed.
  EXPECT_THROW(app.state.vault.with([](auto&) -> int { throw std::logic_error("boom"); }),
               std::logic_error);
  EXPECT_EQ(dispatcher.call("git_status").error(), "poisoned lock: another task failed inside");
  // This command answers "" when no vault is open, so the error here comes from the poisoned lock
  // alone.
  EXPECT_EQ(dispatcher.call("get_vault_root").error(), "poisoned lock: another task failed inside");
  // An expected failure under the lock does not poison it.
  AppContext other;
  // A fresh context is needed, since the vault lock of `app` is already poisoned.
  EXPECT_THROW(other.state.vault.with([](auto&) -> int { throw CommandError("x"); }), CommandError);
  EXPECT_FALSE(other.state.vault.poisoned());
  // A poisoned pending-file lock means nothing is pending.
  EXPECT_THROW(app.state.pending_file.with([](auto&) -> int { throw std::logic_error("boom"); }),
               std::logic_error);
  EXPECT_EQ(dispatcher.call("get_pending_file").value, nullptr);
}

TEST_F(DispatcherTest, MainCommandsRunInOrderOnOneThreadThatIsNotTheCaller) {
  std::mutex m;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 50; ++i) {
    // A promise cannot be copied; sharing it lets the callback be copied and keeps the promise
    // alive until it has been set.
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    dispatcher.submit("get_vault_root", Json::object(), [&, i, p](Reply r) {
      {
        std::lock_guard g(m);
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
      }
      // Not under the lock: the test may end (and `m` go) as soon as the last is set.
      p->set_value();
    });
  }
  // The callbacks refer to locals of this test, so all fifty must have reported before these are
  // read or destroyed.
  for (auto& f : done) f.wait();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(DispatcherTest, WorkLeftForAfterTheReplyRunsBeforeTheNextCommand) {
  // "later" leaves a step for after its reply; "read" reports the steps so far.
  std::vector<std::string> steps;  // only touched on the command thread
  dispatcher.add_command("later", Mode::Main, {}, [&](AppContext&, const Args&) {
    steps.push_back("handler");
    after_reply([&] { steps.push_back("after"); });
    return Json(nullptr);
  });
  dispatcher.add_command("read", Mode::Main, {}, [&](AppContext&, const Args&) { return Json(steps); });

  std::promise<std::vector<std::string>> seen_by_reply;
  std::promise<void> finished;
  // The third argument gets the reply, the fourth runs once the work left behind is done. The
  // reply must therefore see "handler" without "after".
  dispatcher.submit(
      "later", Json::object(), [&](Reply) { seen_by_reply.set_value(steps); }, [&] { finished.set_value(); });
  EXPECT_EQ(seen_by_reply.get_future().get(), (std::vector<std::string>{"handler"}));
  finished.get_future().wait();
  EXPECT_EQ(dispatcher.call("read").value, Json({"handler", "after"}));

  // call() returns once the work left behind is done too.
  dispatcher.call("later");
  EXPECT_EQ(dispatcher.call("read").value, Json({"handler", "after", "handler", "after"}));
  // Outside a command the step runs at once.
  bool ran = false;
  after_reply([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(DispatcherTest, TaskCommandsDoNotWaitForTheCommandThread) {
  // Holding the vault lock stalls close_vault on the command thread.
  auto held = std::make_unique<Guarded<std::optional<VaultSession>>::Lock>(app.state.vault.lock());
  std::promise<Reply> main_reply;
  dispatcher.submit("close_vault", Json::object(), [&](Reply r) { main_reply.set_value(r); });
  // Without an API key the chat fails at once, while the command thread is still busy.
  auto task = dispatcher.call("ai_chat", {{"prompt", "x"}});
  EXPECT_FALSE(task.ok);
  auto pending = main_reply.get_future();
  // A wait of zero only asks for the state: the chat has answered while `close_vault` is still
  // stuck on the lock.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Must come before `get`, which would otherwise wait forever for a command that needs this lock.
  held.reset();
  EXPECT_TRUE(pending.get().ok);
}

TEST_F(DispatcherTest, EventsReachEveryListener) {
  std::atomic<int> a{0}, b{0};
  // A subscription lasts as long as the returned object. `s2` ends with the inner block, so the
  // second event reaches only the first listener, giving 2 and 1.
  auto s1 = app.events.subscribe([&](const Event& e) { if (e.name == "os-open-file") ++a; });
  {
    auto s2 = app.events.subscribe([&](const Event& e) { if (e.name == "os-open-file") ++b; });
    app.events.emit("os-open-file", "x.md");
  }
  app.events.emit("os-open-file", "y.md");
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
}

}  // namespace
}  // namespace ondrix
