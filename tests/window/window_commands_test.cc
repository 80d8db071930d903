// The window's own commands exist only where a window registered them.
#include "app/window/window_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "test_support.h"

namespace ondrix::window {
namespace {

TEST(WindowCommands, UnknownOutsideTheWindowAndAnsweredWhenTheWindowIsGone) {
  ondrix::testing::IsolatedConfig config;
  AppContext app;
  Dispatcher plain(app);
  for (const char* name : {"window_minimize", "window_start_drag", "dialog_pick_folder", "dialog_confirm"})
    EXPECT_EQ(plain.call(name).error(), std::string("Command ") + name + " not found");

  Dispatcher windowed(app);
  auto ui = std::make_shared<UiThread>();
  add_window_commands(windowed, ui, std::make_shared<WindowSlot>());
  EXPECT_THROW(windowed.add_command("window_close", Mode::Task, {}, nullptr), std::logic_error);
  EXPECT_THROW(windowed.add_command("get_settings", Mode::Task, {}, nullptr), std::logic_error);
  EXPECT_EQ(windowed.call("dialog_confirm", {{"title", nullptr}}).error(),
            "invalid args `message` for command `dialog_confirm`: command dialog_confirm missing required key message");
  EXPECT_TRUE(windowed.call("dialog_pick_files", {{"filters", {{{"name", "x"}}}}}).error().starts_with(
      "invalid args `filters` for command `dialog_pick_files`"));
  ui->close();
  EXPECT_EQ(windowed.call("window_minimize").error(), "窗口已关闭");
}

// Open dialogs hold no thread of the task pool: with more dialogs waiting
// than the pool has threads, a task command still runs at once.
TEST(WindowCommands, OpenDialogsLeaveTheTaskPoolFree) {
  ondrix::testing::IsolatedConfig config;
  AppContext app;
  Dispatcher windowed(app);
  auto ui = std::make_shared<UiThread>();  // no GTK loop runs: every dialog stays open
  add_window_commands(windowed, ui, std::make_shared<WindowSlot>());
  std::mutex mutex;
  std::vector<std::string> answers;
  const size_t dialogs = Dispatcher::kTaskThreads + 4;
  for (size_t i = 0; i < dialogs; ++i)
    windowed.submit("dialog_message", {{"title", nullptr}, {"message", "m"}}, [&](Reply r) {
      std::lock_guard lock(mutex);
      answers.push_back(r.error());
    });
  std::promise<Reply> task;
  auto answered = task.get_future();
  // Answers without a network: no key is configured.
  windowed.submit("ai_chat", {{"prompt", "hi"}}, [&](Reply r) { task.set_value(std::move(r)); });
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answered.get().error(), "未配置 AI API Key，请到 设置 → AI 中填写");
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(answers.empty());
  }
  // Closing the window answers every open dialog.
  ui->close();
  std::lock_guard lock(mutex);
  EXPECT_EQ(answers, std::vector<std::string>(dialogs, "窗口已关闭"));
}

}  // namespace
}  // namespace ondrix::window
