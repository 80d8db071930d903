#include "app/dispatcher.h"

#include <future>

#include "app/command_error.h"
#include "app/command_table.h"

namespace ondrix {

Dispatcher::Dispatcher(AppContext& app, size_t task_threads)
    : app_(app), tasks_(task_threads), main_(1) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::submit(std::string command, Json args, std::function<void(Reply)> done) {
  const Command* c = find_command(command);
  auto job = [this, command = std::move(command), args = std::move(args),
              done = std::move(done)] { done(execute(command, args)); };
  if (c && c->mode == Mode::Task)
    tasks_.post(std::move(job));
  else
    main_.post(std::move(job));
}

Reply Dispatcher::call(const std::string& command, Json args) {
  std::promise<Reply> reply;
  auto future = reply.get_future();
  submit(command, std::move(args), [&reply](Reply r) { reply.set_value(std::move(r)); });
  return future.get();
}

Reply Dispatcher::execute(const std::string& name, const Json& raw_args) {
  const Command* command = find_command(name);
  if (!command) return Reply::failure("Command " + name + " not found");
  try {
    Args args(name, raw_args, command->args);
    if (command->not_open != NotOpen::Allowed) {
      const bool open = app_.state.vault.with([](auto& v) { return v.has_value(); });
      if (!open) {
        switch (command->not_open) {
          case NotOpen::Vault: throw CommandError(kVaultNotOpen);
          case NotOpen::Workspace: throw CommandError(kWorkspaceNotOpen);
          default: return Reply::success(Json::parse(command->empty_result));
        }
      }
    }
    if (!command->handler)
      throw CommandError("命令 " + name + " 在此版本中尚不可用");
    return Reply::success(command->handler(app_, args));
  } catch (const CommandError& e) {
    return Reply::failure(e.what());
  } catch (const std::exception& e) {
    return Reply::failure("内部错误（" + name + "）：" + e.what());
  } catch (...) {
    return Reply::failure("内部错误（" + name + "）");
  }
}

}  // namespace ondrix
