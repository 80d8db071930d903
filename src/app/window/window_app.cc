/*
 * Runs the window mode from start to exit code. It picks one of two ways to keep a single
 * instance: GApplication over a session bus, or a claimed socket when no bus answers. Either way a
 * later launch ends in WindowApp::receive(), reached through on_command_line() or through a job
 * posted to the UI thread. WindowApp lives on run_window()'s stack and is passed to callbacks as a
 * raw pointer, so teardown stops those sources before it goes.
 */
#include "app/window/window_app.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/window/handover.h"
#include "app/window/ui_thread.h"
#include "app/window/window_commands.h"
#include "app/window/window_host.h"
#include "platform/single_instance.h"

namespace ondrix {
namespace {

using window::UiThread;
using window::WindowHost;
using window::WindowSlot;

constexpr const char* kAppId = "com.ondrix.app";

// A session bus that answers: GApplication then keeps one instance per
// user. Only an address that is actually set is tried, so GLib never
// starts a bus of its own.
bool session_bus_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool candidate = address && *address;
  if (!candidate) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // With XDG_RUNTIME_DIR set to /run/user/1000 this looks for /run/user/1000/bus; an error while
    // looking counts as absent.
    candidate = runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
  }
  if (!candidate) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    return false;
  }
  g_object_unref(bus);
  return true;
}

std::optional<std::string> selftest_script() {
  const char* path = std::getenv("ONDRIX_WINDOW_SELFTEST");
  // Unset or empty means no self-test; a path that cannot be opened gives an empty script instead,
  // not nullopt.
  if (!path || !*path) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Everything the window mode holds while GTK runs.
struct WindowApp {
  Dispatcher& dispatcher;
  // Shared because the command handlers keep copies of ui and slot that can outlive this struct;
  // after teardown they find a closed queue and a null host.
  std::shared_ptr<UiThread> ui = std::make_shared<UiThread>();
  std::shared_ptr<WindowSlot> slot = std::make_shared<WindowSlot>();
  std::unique_ptr<WindowHost> host;
  GtkApplication* app = nullptr;

  // On the GTK thread: a later launch handed over `args` (program path
  // excluded) started in `cwd`.
  void receive(const std::vector<std::string>& args, const std::string& cwd) {
    if (slot->host) slot->host->present();
    if (auto doc = window::document_to_open(args, cwd)) dispatcher.app().events.emit("os-open-file", *doc);
  }

  void open(GtkApplication* app) {
    if (host) {
      host->present();
      return;
    }
    this->app = app;
    host = std::make_unique<WindowHost>(app, dispatcher, ui, selftest_script());
    slot->host = host.get();
    g_signal_connect(host->window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* me = static_cast<WindowApp*>(self);
                       // From here on nothing may touch the widgets.
                       me->slot->host = nullptr;
                       me->ui->close();
                       // Dialogs still open would otherwise keep the application running.
                       if (me->app) g_application_quit(G_APPLICATION(me->app));
                     }),
                     this);
  }
};

int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer data) {
  auto* me = static_cast<WindowApp*>(data);
  // Local means this process's own launch, whose document already sits in pending_file; remote
  // command lines come from another process over the bus.
  if (!g_application_command_line_get_is_remote(command_line)) {
    me->open(GTK_APPLICATION(app));
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  me->receive(args, cwd ? cwd : "");
  return 0;
}

}  // namespace

int run_window(Dispatcher& dispatcher, const std::vector<std::string>& files) {
  g_set_prgname(kAppId);
  g_set_application_name("Ondrix");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "ondrix: no display is available, so the window cannot open.\n"
                 "Run `ondrix serve` to use Ondrix in a browser instead.\n";
    return 1;
  }
  const std::string cwd = working_folder();
  // Stored before any window exists, because there is no page yet to receive an os-open-file
  // event.
  dispatcher.app().state.pending_file.with([&](auto& pending) { pending = window::document_to_open(files, cwd); });

  WindowApp me{dispatcher};
  window::add_window_commands(dispatcher, me.ui, me.slot);

  // Without a session bus a Unix socket keeps the instance single.
  std::unique_ptr<platform::InstanceListener> listener;
  const bool bus = session_bus_available();
  if (!bus) {
    auto claim = platform::claim_single_instance(
        platform::instance_folder(), {files, cwd}, [ui = me.ui, &me](platform::Handover h) {
          // Posting puts receive() on the GTK thread whatever thread the listener calls from. The
          // reference to me stays valid because listener is declared after it and so is destroyed
          // first.
          ui->post([&me, h = std::move(h)] { me.receive(h.args, h.cwd); });
        });
    switch (claim.role) {
      case platform::InstanceClaim::Role::HandedOver: return 0;
      case platform::InstanceClaim::Role::Primary: listener = std::move(claim.listener); break;
      case platform::InstanceClaim::Role::Unavailable:
        std::cerr << "ondrix: running without the single-instance check: " << claim.error << "\n";
        break;
    }
  }

  GtkApplication* app = gtk_application_new(
      kAppId, GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | (bus ? 0 : G_APPLICATION_NON_UNIQUE)));
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), &me);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    std::cerr << "Ondrix 启动失败：" << error->message << "\n";
    g_error_free(error);
    g_object_unref(app);
    return 1;
  }
  // The first entry stands for the program name that on_command_line() skips. Two files give argc
  // 3 and four pointers, the last null; arg_storage must not grow once the pointers are taken.
  std::vector<std::string> arg_storage = {"ondrix"};
  arg_storage.insert(arg_storage.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (auto& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  // When another instance already owns the application ID on the bus, this forwards the arguments
  // to it and returns without opening a host here.
  const int status = g_application_run(G_APPLICATION(app), static_cast<int>(arg_storage.size()), argv.data());

  listener.reset();  // later launches start their own instance from here on
  // The queue closes before the host is destroyed, so no queued job can reach a dead window; the
  // null slot tells later actions the same.
  me.ui->close();
  me.slot->host = nullptr;
  me.host.reset();
  g_object_unref(app);
  return status;
}

}  // namespace ondrix
