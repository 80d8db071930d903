/*
 * Builds the undecorated GTK window around one web view and carries the traffic between the page
 * and the dispatcher. A message from the page enters at on_message, is parsed by handle_request
 * and submitted; its answer returns through the UiThread to run_script. Events go one way:
 * page_events_ hands over a batch, run_events evaluates it and reports back with ran(). The GTK
 * and WebKit callbacks get the host as a raw pointer, so they rely on it being alive when a signal
 * fires. Signals are connected before the page is loaded, and the destructor ends the events and
 * asset reads before it drops the web context.
 */
#include "app/window/window_host.h"

#include <cairo.h>

#include <cstdio>
#include <iostream>

#include "app/window/native_dialogs.h"
#include "app/window/page_schemes.h"
#include "util/json.h"
#include "util/json_parse.h"

namespace ondrix::window {
namespace {

constexpr int kInitialWidth = 1280, kInitialHeight = 800;
constexpr int kMinWidth = 960, kMinHeight = 600;
// The signal names in the constructor repeat this name and the next after "::", so a rename has to
// be made in both places.
constexpr const char* kChannel = "ondrix";
constexpr const char* kSelftestChannel = "ondrixSelftest";

// Gives empty text for a message that is not a JavaScript string. Empty text is no JSON document,
// so such a message ends up on the callers' parse-error path.
std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return {};
  // The caller owns the returned text, hence the copy and the g_free.
  gchar* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace

WindowHost::WindowHost(GtkApplication* app, Dispatcher& dispatcher, std::shared_ptr<UiThread> ui,
                       std::optional<std::string> selftest_script)
    : dispatcher_(dispatcher), ui_(ui), selftest_script_(std::move(selftest_script)),
      asset_readers_(std::make_unique<WorkQueue>(2)) {
  context_ = webkit_web_context_new();
  // One page that is never navigated away from: no back-forward or page cache.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Done before the view exists, so the handlers are in place when kPageEntry is loaded at the
  // end.
  register_page_schemes(context_, dispatcher_.app().state, *ui_, *asset_readers_);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, kChannel);
  g_signal_connect(content, "script-message-received::ondrix", G_CALLBACK(on_message), this);
  if (selftest_script_) {
    webkit_user_content_manager_register_script_message_handler(content, kSelftestChannel);
    g_signal_connect(content, "script-message-received::ondrixSelftest", G_CALLBACK(on_selftest_message), this);
  }

  // The context and the content manager can be given to a view only while it is constructed, so
  // both are passed here as properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content, nullptr));
  // The view holds its own reference by now; this drops the one from the constructor call.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Only the presence of the variable counts: an empty value or "0" turns the tools on too.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("ONDRIX_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, "Ondrix");
  gtk_window_set_icon_name(window_, "com.ondrix.app");
  gtk_window_set_decorated(window_, FALSE);  // the page draws its own title bar
  gtk_window_set_default_size(window_, kInitialWidth, kInitialHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The window now owns the view, so view_ is a plain pointer that is valid no longer than the
  // window's widgets.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  use_native_script_dialogs(view_, window_);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);

  page_events_ = PageEvents::start(dispatcher_.app().events, {}, [this, ui = ui_](std::string batch) {
    // Any thread: only queue the delivery. Posted work runs only while the
    // window is open, so `this` is alive when it does.
    return ui->post([this, batch = std::move(batch)] { run_events(batch); });
  });

  // Comes last, so that no message, load or policy signal of the page can fire before its handler
  // is connected.
  webkit_web_view_load_uri(view_, kPageEntry);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

// The order matters. Resetting asset_readers_ runs the jobs still queued and joins the threads, so
// no read is under way when the context's reference goes. Left to the members' own destruction,
// this would happen after the body, and so after the unref.
WindowHost::~WindowHost() {
  page_events_.reset();
  asset_readers_.reset();
  g_object_unref(context_);
}

void WindowHost::present() { gtk_window_present(window_); }

// GTK needs the button, screen position and time of the press that starts a move. The page's
// request arrives later as a message without them, so the press kept by on_button_press is used;
// before the first press nothing happens.
void WindowHost::start_drag() {
  if (!last_press_) return;
  gtk_window_begin_move_drag(window_, last_press_->button, last_press_->x_root, last_press_->y_root,
                             last_press_->time);
}

void WindowHost::toggle_maximize() {
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

void WindowHost::minimize() { gtk_window_iconify(window_); }

// Destroyed rather than asked to close: a modal dialog's grab would swallow
// the close request, and the page asked for the window to go.
void WindowHost::close() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void WindowHost::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  static_cast<WindowHost*>(self)->handle_request(message_text(result));
}

// {id, cmd, args} from the page; the answer comes back as
// window.__ondrix.reply(id, ok, resultOrErrorText).
void WindowHost::handle_request(const std::string& text) {
  Json request;
  try {
    request = parse_json_limited(text);
  } catch (const JsonInputError&) {
    std::cerr << "ondrix: ignored a malformed message from the page\n";
    return;
  }
  // Without an id the page could not match an answer to its request, so the message is logged and
  // dropped.
  if (!request.is_object() || !request.contains("id")) {
    std::cerr << "ondrix: ignored a message without an id from the page\n";
    return;
  }
  // Copied out of the request, because the answer may be given after this function has returned.
  // It can be any JSON value and goes back as it came.
  Json id = request["id"];
  // Builds the script first and touches the view only in the posted work. With id 7, success and a
  // null value, the page runs window.__ondrix.reply(7,true,null).
  auto answer = [this, ui = ui_, id](Reply reply) {
    std::string script = "window.__ondrix.reply(" + dump_compact(id) + "," + (reply.ok ? "true" : "false") + "," +
                         dump_compact(reply.value) + ")";
    ui->post([this, script = std::move(script)] { run_script(script); });
  };
  // A missing cmd reads as null here, so it fails the string test just like one of the wrong type.
  // The id is known by now, so the page gets an error instead of silence.
  const Json& cmd = request["cmd"];
  if (!cmd.is_string()) {
    answer(Reply::failure("请求缺少命令名"));
    return;
  }
  Json args = Json::object();
  // Arguments that are missing or not an object become an empty object, so a command can count on
  // an object.
  if (auto it = request.find("args"); it != request.end() && it->is_object()) args = std::move(*it);
  dispatcher_.submit(cmd.get<std::string>(), std::move(args), std::move(answer));
}

// Runs in the page's own script world, where window.__ondrix lives. No callback is given, so the
// script's result and any exception are dropped.
void WindowHost::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WindowHost::run_events(const std::string& script) {
  // The evaluation ends after this call has returned, perhaps when the host is gone. The callback
  // therefore gets a weak reference of its own instead of `this`, and frees it when it runs.
  auto* events = new std::weak_ptr<PageEvents>(page_events_);
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<PageEvents>> events(static_cast<std::weak_ptr<PageEvents>*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        if (error) g_error_free(error);  // a throwing handler still counts as run
        if (auto e = events->lock()) e->ran();
      },
      events);
}

// Without a system frame the window has no borders to grab: a press on its
// outermost pixels starts a resize from that edge instead of reaching the page.
static std::optional<GdkWindowEdge> resize_edge(GtkWindow* window, double x, double y) {
  constexpr int kGrip = 5;
  // A maximised window has no edge to pull, so its outermost pixels belong to the page.
  if (gtk_window_is_maximized(window)) return std::nullopt;
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  // In a 1280 by 800 window, x from 0 to 4 is left and x from 1275 is right; y from 795 is bottom.
  const bool left = x < kGrip, right = x >= w - kGrip, top = y < kGrip, bottom = y >= h - kGrip;
  // Corners come before sides: a press at (2, 2) is both top and left and would otherwise resize
  // upwards only.
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean WindowHost::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  // GDK reports double and triple clicks as extra events besides the ordinary presses; those are
  // left to the page.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    // The view fills the window, so the event's position in the view can be compared with the
    // window's size.
    if (auto edge = resize_edge(host->window_, event->x, event->y)) {
      gtk_window_begin_resize_drag(host->window_, *edge, static_cast<int>(event->button),
                                   static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
      // The page does not see this press, and last_press_ keeps the earlier one.
      return TRUE;
    }
  }
  // Any button is remembered, in screen coordinates, as start_drag needs them.
  host->last_press_ = Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
                            static_cast<int>(event->y_root), event->time};
  return FALSE;  // the page gets the press as usual
}

// The window only ever shows the page: a link to anything else opens with
// the desktop's own program for it (the browser for web pages).
gboolean WindowHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  // The slash ends the origin, so a longer address that merely begins with the same characters
  // does not count as the page.
  const bool own_page = target.starts_with(std::string(kPageOrigin) + "/");
  if (own_page && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // WebKit goes on
  // From here the navigation is refused in the view whatever follows, which is why the function
  // ends with TRUE even when nothing is opened. A new window for the page's own address also ends
  // here.
  webkit_policy_decision_ignore(decision);
  const bool user_asked = webkit_navigation_action_is_user_gesture(action);
  // Outside addresses reach the desktop only after a user gesture and with one of these three
  // schemes; others are dropped without a message.
  if (!own_page && user_asked && (target.starts_with("http://") || target.starts_with("https://") ||
                                  target.starts_with("mailto:"))) {
    auto* host = static_cast<WindowHost*>(self);
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(host->window_, target.c_str(), GDK_CURRENT_TIME, &error)) {
      std::cerr << "ondrix: cannot open " << target << ": " << error->message << "\n";
      g_error_free(error);
    }
  }
  return TRUE;
}

// WebKit's own menu (back, reload, …) makes no sense for this page; text
// fields and selections keep theirs for copy and paste.
gboolean WindowHost::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                     gpointer) {
  // TRUE keeps the menu from showing, hence the negation.
  return !(webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit));
}

void WindowHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  // The signal fires at several stages of a load; the script waits for the last, and runs again
  // after a reload.
  if (event != WEBKIT_LOAD_FINISHED || !host->selftest_script_) return;
  host->run_script(*host->selftest_script_);
}

// Test hook: the injected script reports {"print": text} lines on stdout and
// asks for {"snapshot": path} pictures of the page.
void WindowHost::on_selftest_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  Json message;
  try {
    message = Json::parse(message_text(result));
  } catch (const Json::exception&) {
    return;
  }
  if (message.contains("print")) {
    std::printf("selftest: %s\n", dump_compact(message["print"]).c_str());
    // Output to a pipe is buffered in blocks; the flush lets a waiting reader see each line at
    // once.
    std::fflush(stdout);
  }
  if (message.contains("snapshot") && message["snapshot"].is_string()) host->snapshot(message["snapshot"]);
}

void WindowHost::snapshot(const std::string& png_path) {
  // The picture is taken asynchronously, so the path needs a heap copy, which the callback takes
  // over and frees.
  auto* target = new std::string(png_path);
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> path(static_cast<std::string*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        const bool saved = surface && cairo_surface_write_to_png(surface, path->c_str()) == CAIRO_STATUS_SUCCESS;
        if (surface) cairo_surface_destroy(surface);
        if (error) g_error_free(error);
        // Printed after the file is written, and on failure too with saved false, so a reader
        // waiting for the line gets one either way.
        std::printf("selftest: %s\n", dump_compact(Json{{"snapshot", *path}, {"saved", saved}}).c_str());
        std::fflush(stdout);
      },
      target);
}

}  // namespace ondrix::window
