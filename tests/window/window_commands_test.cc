// The window's own commands exist only where a window registered them.
#include "app/window/window_commands.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ondrix::window
