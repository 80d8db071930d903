#pragma once
// The application window: an undecorated GTK window holding the web view
// that shows the page, the page's native command channel and the events
// sent to it. Lives on the GTK thread; other threads reach it only through
// the UiThread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/event_bus.h"
#include "app/window/page_events.h"
#include "app/window/ui_thread.h"
#include "app/work_queue.h"

namespace ondrix::window {

class WindowHost {
 public:
  // Builds the window for `app` and loads the page. `selftest_script`, when
  // given, is run in the page once it has loaded (test hook).
  WindowHost(GtkApplication* app, Dispatcher& dispatcher, std::shared_ptr<UiThread> ui,
             std::optional<std::string> selftest_script);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  GtkWindow* window() const { return window_; }
  // Shows the window and gives it focus.
  void present();
  // Moves the window with the pointer button pressed last in the page.
  void start_drag();
  void toggle_maximize();
  void minimize();
  void close();

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_selftest_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer);

  void handle_request(const std::string& text);
  void run_script(const std::string& script);
  // Runs a batch of events in the page and tells page_events_ when it has run.
  void run_events(const std::string& script);
  void snapshot(const std::string& png_path);

  Dispatcher& dispatcher_;
  std::shared_ptr<UiThread> ui_;  // shared with event listeners that may outlive the window
  std::optional<std::string> selftest_script_;
  std::unique_ptr<WorkQueue> asset_readers_;  // drained before the web context goes
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  struct Press {
    int button;
    int x_root, y_root;
    guint32 time;
  };
  std::optional<Press> last_press_;
  std::shared_ptr<PageEvents> page_events_;
};

}  // namespace ondrix::window
