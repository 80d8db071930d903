/*
 * Registers the page's window and dialog commands with the dispatcher. Each handler first turns
 * its arguments into an Action on the calling thread, then on_window() posts that Action to the
 * GTK thread and returns without waiting. The reply travels as a shared OnceAnswer, so whichever
 * way the Action ends, by calling its completion or by being destroyed, the request gets one
 * reply.
 */
#include "app/window/window_commands.h"

#include <utility>

#include "app/command_error.h"
#include "app/window/native_dialogs.h"
#include "app/window/window_host.h"
#include "util/decode_error.h"

namespace ondrix::window {
namespace {

constexpr const char* kWindowGone = "窗口已关闭";

using Action = std::function<void(WindowHost& host, DialogDone done)>;

// Answers a request once; when dropped unanswered (the window went away with
// the posted action or the dialog still open) it answers that the window is gone.
class OnceAnswer {
 public:
  explicit OnceAnswer(std::function<void(Reply)> done) : done_(std::move(done)) {}
  ~OnceAnswer() {
    if (done_) done_(Reply::failure(kWindowGone));
  }
  void operator()(Json value) {
    // Emptying done_ before the call makes a second answer, and the destructor, do nothing.
    if (auto done = std::exchange(done_, nullptr)) done(Reply::success(std::move(value)));
  }

 private:
  std::function<void(Reply)> done_;
};

// Runs `action` on the GTK thread with the window; the request is answered
// when the action calls its completion, without a thread waiting for it.
void on_window(UiThread& ui, const std::shared_ptr<WindowSlot>& slot, Action action,
               std::function<void(Reply)> done) {
  // Shared so that all copies of the completion count as one answer; the failure reply goes out
  // when the last copy is destroyed unanswered.
  auto answer = std::make_shared<OnceAnswer>(std::move(done));
  // A closed queue drops the job, and the early return below ends it without an answer; both
  // release the OnceAnswer, whose destructor then replies.
  ui.post([slot, action = std::move(action), answer]() mutable {
    if (!slot->host) return;
    action(*slot->host, [answer = std::move(answer)](Json value) { (*answer)(std::move(value)); });
  });
}

std::vector<FileFilter> decode_filters(const Args& args) {
  std::vector<FileFilter> out;
  for (const auto& f : args.raw("filters")) {
    // An entry that lacks a name, or whose extensions are not an array of strings, is reported
    // against the whole filters argument; an empty array gives no filters.
    try {
      out.push_back({f.at("name").get<std::string>(), f.at("extensions").get<std::vector<std::string>>()});
    } catch (const Json::exception& e) {
      args.fail("filters", describe_decode_error(e));
    }
  }
  return out;
}

}  // namespace

void add_window_commands(Dispatcher& dispatcher, std::shared_ptr<UiThread> ui, std::shared_ptr<WindowSlot> slot) {
  constexpr auto OS = ArgType::OptString;
  constexpr auto S = ArgType::String;
  constexpr auto A = ArgType::Array;
  constexpr auto OB = ArgType::OptBool;
  // Everything a command needs is captured by value: the handlers outlive this call.
  auto add = [&](const char* name, std::vector<ArgSpec> specs,
                 std::function<Action(const Args&)> make_action) {
    dispatcher.add_async_command(
        name, std::move(specs),
        [ui, slot, make_action = std::move(make_action)](AppContext&, const Args& args,
                                                         std::function<void(Reply)> done) {
          // make_action runs here, before posting, and must copy what it needs: args is a
          // reference that may be gone when the Action runs.
          on_window(*ui, slot, make_action(args), std::move(done));
        });
  };
  auto control = [&](const char* name, void (WindowHost::*member)()) {
    add(name, {}, [member](const Args&) -> Action {
      // The member pointer lets the window controls share one handler, which replies null once the
      // call returns.
      return [member](WindowHost& host, DialogDone done) {
        (host.*member)();
        done(nullptr);
      };
    });
  };
  control("window_minimize", &WindowHost::minimize);
  control("window_toggle_maximize", &WindowHost::toggle_maximize);
  control("window_close", &WindowHost::close);
  control("window_start_drag", &WindowHost::start_drag);

  add("dialog_pick_folder", {{"title", OS}}, [](const Args& args) -> Action {
    return [title = args.opt_str("title").value_or("")](WindowHost& host, DialogDone done) {
      pick_folder(host.window(), title, std::move(done));
    };
  });
  add("dialog_pick_files", {{"title", OS}, {"filters", A}, {"multiple", OB}}, [](const Args& args) -> Action {
    // Filters are decoded while the Action is built, so bad input is met before any dialog is
    // posted. Leaving out multiple allows several files.
    return [title = args.opt_str("title").value_or(""), filters = decode_filters(args),
            multiple = args.opt_bool("multiple").value_or(true)](WindowHost& host, DialogDone done) {
      pick_files(host.window(), title, filters, multiple, std::move(done));
    };
  });
  add("dialog_save_file", {{"title", OS}, {"defaultName", OS}, {"filters", A}}, [](const Args& args) -> Action {
    // A missing title or defaultName reaches the dialog as an empty string, not as an error.
    return [title = args.opt_str("title").value_or(""), name = args.opt_str("defaultName").value_or(""),
            filters = decode_filters(args)](WindowHost& host, DialogDone done) {
      pick_save_path(host.window(), title, name, filters, std::move(done));
    };
  });
  add("dialog_message", {{"title", OS}, {"message", S}}, [](const Args& args) -> Action {
    return [title = args.opt_str("title").value_or(""), message = args.str("message")](WindowHost& host,
                                                                                       DialogDone done) {
      show_message(host.window(), title, message, std::move(done));
    };
  });
  add("dialog_confirm", {{"title", OS}, {"message", S}}, [](const Args& args) -> Action {
    return [title = args.opt_str("title").value_or(""), message = args.str("message")](WindowHost& host,
                                                                                       DialogDone done) {
      ask_confirm(host.window(), title, message, std::move(done));
    };
  });
}

}  // namespace ondrix::window
