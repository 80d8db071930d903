#pragma once
// Commands only the window answers: its controls (minimise, maximise, close,
// drag) and the native dialogs. None holds a thread while it waits: each is
// posted to the GTK thread and answers when the user closes the dialog.
#include <memory>

#include "app/dispatcher.h"
#include "app/window/ui_thread.h"

namespace ondrix::window {

class WindowHost;

// The window the commands act on; read and written on the GTK thread only.
struct WindowSlot {
  WindowHost* host = nullptr;
};

void add_window_commands(Dispatcher& dispatcher, std::shared_ptr<UiThread> ui, std::shared_ptr<WindowSlot> slot);

}  // namespace ondrix::window
