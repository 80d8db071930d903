#pragma once
// The one entry point of every transport: looks a command up, decodes its
// arguments, applies the no-vault rule and runs the handler on the command
// thread (main commands) or the task pool (task commands).
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/work_queue.h"
#include "util/json.h"

namespace ondrix {

struct Reply {
  bool ok = false;
  Json value;  // the result, or the rejection message (a string)
  // Keeps the files that parts of `value` are sent from (file_text_json.h)
  // open: write `value` while the reply (or a copy) lives.
  std::shared_ptr<const void> keep;

  static Reply success(Json v) { return {true, std::move(v), nullptr}; }
  static Reply failure(std::string message) { return {false, Json(std::move(message)), nullptr}; }
  const std::string error() const { return ok ? std::string() : value.get<std::string>(); }
};

class Dispatcher {
 public:
  // Task commands (AI calls, sync, classification) may each wait on the
  // network for minutes, so the pool is wide enough that one slow provider
  // does not hold up the others.
  static constexpr size_t kTaskThreads = 16;
  explicit Dispatcher(AppContext& app, size_t task_threads = kTaskThreads);
  // Finishes every accepted request, then stops the threads.
  ~Dispatcher();

  // Queues the request; `done` is called exactly once, on the command thread
  // or a task thread. The work the command leaves for after its reply
  // (after_reply.h) runs next on that thread, then `finished` is called.
  void submit(std::string command, Json args, std::function<void(Reply)> done,
              std::function<void()> finished = {});
  // Submits and waits for the reply and the work left after it (for
  // one-shot callers and tests).
  Reply call(const std::string& command, Json args = Json::object());
  // The same, but a preserialized result stays text and a byte array bytes:
  // for callers that only print the result or drop it.
  Reply call_for_text(const std::string& command, Json args = Json::object());

  AppContext& app() { return app_; }

  // A command that only one transport answers (the window's controls and
  // dialogs). Looked up after the command table; names already there are
  // refused with std::logic_error. Add them before the first submit.
  using ExtraHandler = std::function<Json(AppContext& app, const Args& args)>;
  void add_command(const char* name, Mode mode, std::vector<ArgSpec> args, ExtraHandler handler);
  // A command that answers later without holding a thread (a native dialog
  // waits on the user): `handler` runs on the submitting thread once the
  // arguments are decoded, and must call `done` exactly once, from any thread.
  using AsyncHandler = std::function<void(AppContext& app, const Args& args, std::function<void(Reply)> done)>;
  void add_async_command(const char* name, std::vector<ArgSpec> args, AsyncHandler handler);

 private:
  struct Extra {
    Command spec;
    ExtraHandler handler;
    AsyncHandler async_handler;  // set instead of `handler` for asynchronous commands
  };
  const Extra* find_extra(std::string_view name) const;
  Reply execute(const std::string& command, const Json& args);
  Reply run_handler(const std::string& command, const Json& args);
  void start_async(const Extra& extra, const std::string& command, const Json& args, std::function<void(Reply)> done);
  AppContext& app_;
  std::vector<Extra> extras_;
  // Declared last: their destructors drain jobs that still use the members above.
  WorkQueue tasks_;
  WorkQueue main_;
};

}  // namespace ondrix
