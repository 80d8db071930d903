#pragma once
// The one entry point of every transport: looks a command up, decodes its
// arguments, applies the no-vault rule and runs the handler on the command
// thread (main commands) or the task pool (task commands).
#include <functional>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/work_queue.h"
#include "util/json.h"

namespace ondrix {

struct Reply {
  bool ok = false;
  Json value;  // the result, or the rejection message (a string)

  static Reply success(Json v) { return {true, std::move(v)}; }
  static Reply failure(std::string message) { return {false, Json(std::move(message))}; }
  const std::string error() const { return ok ? std::string() : value.get<std::string>(); }
};

class Dispatcher {
 public:
  explicit Dispatcher(AppContext& app, size_t task_threads = 4);
  // Finishes every accepted request, then stops the threads.
  ~Dispatcher();

  // Queues the request; `done` is called exactly once, on the command thread
  // or a task thread.
  void submit(std::string command, Json args, std::function<void(Reply)> done);
  // Submits and waits for the reply (for one-shot callers and tests).
  Reply call(const std::string& command, Json args = Json::object());
  // The same, but a preserialized result stays text: for callers that only
  // print the result or drop it.
  Reply call_for_text(const std::string& command, Json args = Json::object());

  AppContext& app() { return app_; }

  // A command that only one transport answers (the window's controls and
  // dialogs). Looked up after the command table; names already there are
  // refused with std::logic_error. Add them before the first submit.
  using ExtraHandler = std::function<Json(AppContext& app, const Args& args)>;
  void add_command(const char* name, Mode mode, std::vector<ArgSpec> args, ExtraHandler handler);

 private:
  struct Extra {
    Command spec;
    ExtraHandler handler;
  };
  const Extra* find_extra(std::string_view name) const;
  Reply execute(const std::string& command, const Json& args);
  AppContext& app_;
  std::vector<Extra> extras_;
  // Declared last: their destructors drain jobs that still use the members above.
  WorkQueue tasks_;
  WorkQueue main_;
};

}  // namespace ondrix
