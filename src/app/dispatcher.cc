/*
 * Takes a request from lookup to reply. submit picks a queue, execute and run_handler do the work
 * on that queue's thread, and exceptions thrown while decoding or handling become failure replies.
 * Asynchronous commands bypass the queues: start_async runs them on the submitting thread and
 * their handler answers later.
 */
#include "app/dispatcher.h"

#include <future>
#include <new>
#include <optional>
#include <stdexcept>

#include "app/after_reply.h"
#include "app/command_error.h"
#include "app/command_table.h"
#include "util/decode_error.h"
#include "util/file_text_json.h"

namespace ondrix {

Dispatcher::Dispatcher(AppContext& app, size_t task_threads)
    : app_(app), tasks_(task_threads), main_(1) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::add_command(const char* name, Mode mode, std::vector<ArgSpec> args, ExtraHandler handler) {
  if (find_command(name) || find_extra(name)) throw std::logic_error(std::string("command added twice: ") + name);
  // Growing this vector can move its elements, and submit and run_handler hold pointers into it,
  // so commands must be added before requests start.
  extras_.push_back({Command{name, mode, NotOpen::Allowed, std::move(args), nullptr}, std::move(handler), nullptr});
}

void Dispatcher::add_async_command(const char* name, std::vector<ArgSpec> args, AsyncHandler handler) {
  if (find_command(name) || find_extra(name)) throw std::logic_error(std::string("command added twice: ") + name);
  extras_.push_back({Command{name, Mode::Main, NotOpen::Allowed, std::move(args), nullptr}, nullptr, std::move(handler)});
}

void Dispatcher::start_async(const Extra& extra, const std::string& command, const Json& raw_args,
                             std::function<void(Reply)> done) {
  std::optional<Reply> failure;
  try {
    Args args(command, raw_args, extra.spec.args);
    // Passes a copy of done, because the code after the catch blocks still needs it if the handler
    // throws.
    extra.async_handler(app_, args, done);
    return;
  } catch (const CommandError& e) {
    failure = Reply::failure(e.what());
  } catch (const std::exception& e) {
    failure = Reply::failure("内部错误（" + command + "）：" + e.what());
  }
  done(std::move(*failure));
}

const Dispatcher::Extra* Dispatcher::find_extra(std::string_view name) const {
  for (const auto& e : extras_)
    if (name == e.spec.name) return &e;
  return nullptr;
}

void Dispatcher::submit(std::string command, Json args, std::function<void(Reply)> done,
                        std::function<void()> finished) {
  const Command* c = find_command(command);
  if (!c) {
    if (const Extra* e = find_extra(command)) {
      if (e->async_handler) {
        // Answered later, from any thread; nothing is left for after it.
        if (finished)
          done = [done = std::move(done), finished = std::move(finished)](Reply r) {
            done(std::move(r));
            finished();
          };
        return start_async(*e, command, args, std::move(done));
      }
      c = &e->spec;
    }
  }
  // The job carries the name, not the pointer found above; run_handler looks it up again.
  auto job = [this, command = std::move(command), args = std::move(args), done = std::move(done),
              finished = std::move(finished)] {
    {
      // Opened before the handler runs so that work it leaves for later is collected here, then
      // run once the reply is out. The inner block closes the scope before finished is called.
      AfterReplyScope later;
      done(execute(command, args));
      later.run();
    }
    if (finished) finished();
  };
  // An unknown name has no mode and goes to the command thread, where run_handler produces the
  // "not found" reply.
  if (c && c->mode == Mode::Task)
    tasks_.post(std::move(job));
  else
    main_.post(std::move(job));
}

// Blocks the caller. A main command must not call this for another main command: the single
// command thread would wait for a job queued behind itself.
Reply Dispatcher::call_for_text(const std::string& command, Json args) {
  // The work a command leaves for after its reply is done too, so a caller
  // in this process sees all of the command's effects.
  std::optional<Reply> reply;
  std::promise<void> finished;
  auto future = finished.get_future();
  submit(
      command, std::move(args), [&reply](Reply r) { reply = std::move(r); }, [&finished] { finished.set_value(); });
  future.wait();
  return std::move(*reply);
}

Reply Dispatcher::call(const std::string& command, Json args) {
  Reply r = call_for_text(command, std::move(args));
  // In-process callers work with values; only the transports write text.
  r.value = expand_special_json(std::move(r.value));
  return r;
}

Reply Dispatcher::execute(const std::string& name, const Json& raw_args) {
  // Large answers may be parts of files (the note cache) that the reply
  // keeps open until the transport has written them.
  FileTextScope files;
  Reply reply = run_handler(name, raw_args);
  // A rejection is only a message, so it needs no files kept open.
  if (reply.ok) reply.keep = files.keep();
  return reply;
}

Reply Dispatcher::run_handler(const std::string& name, const Json& raw_args) {
  const Command* command = find_command(name);
  const Extra* extra = command ? nullptr : find_extra(name);
  if (extra) command = &extra->spec;
  if (!command) return Reply::failure("Command " + name + " not found");
  try {
    Args args(name, raw_args, command->args);
    // Has to come before the checks below, since an added command's spec has a null table handler
    // and would be reported as unavailable.
    if (extra) return Reply::success(extra->handler(app_, args));
    if (command->not_open != NotOpen::Allowed) {
      const bool open = app_.state.vault.with([](auto& v) { return v.has_value(); });
      if (!open) {
        switch (command->not_open) {
          case NotOpen::Vault: throw CommandError(kVaultNotOpen);
          case NotOpen::Workspace: throw CommandError(kWorkspaceNotOpen);
          // Only NotOpen::Empty gets here, as Allowed was ruled out above.
          default: return Reply::success(Json::parse(command->empty_result));
        }
      }
    }
    if (!command->handler)
      throw CommandError("命令 " + name + " 在此版本中尚不可用");
    return Reply::success(command->handler(app_, args));
  } catch (const CommandError& e) {
    return Reply::failure(e.what());
  } catch (const std::bad_alloc&) {
    // Must precede the std::exception clause, which would also catch bad_alloc and build a longer
    // message while memory is short.
    return Reply::failure(kOutOfMemory);
  } catch (const std::exception& e) {
    return Reply::failure("内部错误（" + name + "）：" + describe_decode_error(e));
  } catch (...) {
    return Reply::failure("内部错误（" + name + "）");
  }
}

}  // namespace ondrix
