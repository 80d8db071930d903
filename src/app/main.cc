// Process entry: parses the command line and starts one of the transports,
// or the window program.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <variant>

#include "app/app_run.h"
#include "app/dispatcher.h"
#include "app/sample_vault.h"
#include "app/serve/serve.h"
#include "app/stdio_transport.h"
#include "platform/exec.h"
#include "platform/memory_policy.h"
#include "platform/program_path.h"
#include "util/file_text_json.h"
#include "util/json.h"
#include "util/json_parse.h"

namespace {

using ondrix::Dispatcher;
using ondrix::Json;

// Opens `dir` as the vault before a transport starts; false (with the message
// on stderr) when the vault cannot be opened.
bool open_initial_vault(Dispatcher& dispatcher, const std::string& dir) {
  auto reply = dispatcher.call_for_text("open_vault", {{"path", dir}});
  if (!reply.ok) std::cerr << reply.error() << "\n";
  return reply.ok;
}

int run_call(Dispatcher& dispatcher, const std::string& vault, const std::string& command,
             const std::string& args_text) {
  if (!vault.empty() && !open_initial_vault(dispatcher, vault)) return 1;
  Json args = Json::object();
  if (!args_text.empty()) {
    try {
      args = ondrix::parse_json_limited(args_text);
    } catch (const ondrix::JsonInputError& e) {
      std::cerr << "参数不是有效的 JSON：" << e.what() << "\n";
      return 1;
    }
  }
  auto reply = dispatcher.call_for_text(command, std::move(args));
  if (!reply.ok) {
    std::cerr << reply.error() << "\n";
    return 1;
  }
  try {
    ondrix::write_compact(reply.value, std::cout, STDOUT_FILENO);
  } catch (const std::exception& e) {
    std::cerr << "\n" << e.what() << "\n";
    return 1;
  }
  std::cout << "\n";
  return 0;
}

// The window lives in its own program beside this one, so that only it
// loads GTK and WebKit; it gets this program's arguments as they are.
int run_window_program(int argc, char** argv) {
  auto self = ondrix::platform::program_path();
  std::string program = "ondrix-window";
  std::string error;
  if (auto* path = std::get_if<std::filesystem::path>(&self)) {
    program = (path->parent_path() / "ondrix-window").string();
    std::vector<std::string> args{program};
    args.insert(args.end(), argv + 1, argv + argc);
    error = ondrix::platform::exec_program(program, args);
  } else {
    error = std::get<std::string>(self);
  }
  std::cerr << "ondrix: the window program " << program << " cannot be started: " << error
            << "\nRun `ondrix serve` to use Ondrix in a browser instead.\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Ondrix - 轻量极速的 AI 代码 IDE", "ondrix"};
  cli.set_version_flag("--version", ONDRIX_VERSION);
  std::vector<std::string> files;
  cli.add_option("FILE", files, "Markdown or canvas documents to offer for opening");

  auto* serve = cli.add_subcommand("serve", "Serve the page on 127.0.0.1 for any browser");
  ondrix::ServeOptions serve_options;
  std::string serve_dir;
  serve->add_option("--port", serve_options.port, "Port to listen on (0 picks a free one)");
  serve->add_option("--address", serve_options.address, "Address to listen on (default 127.0.0.1)");
  serve->add_flag("!--no-open", serve_options.open_browser, "Do not open a browser");
  bool serve_sample = false;
  serve->add_flag("--sample", serve_sample, "Open the bundled sample vault");
  serve->add_option("DIR", serve_dir,
                    "Vault folder to open (without it, and without --sample, the page reopens the last vault "
                    "or shows the vault picker)");

  auto* call = cli.add_subcommand("call", "Run one command and print its JSON result");
  std::string call_vault, call_command, call_args;
  call->add_option("--vault", call_vault, "Open this vault first");
  call->add_option("COMMAND", call_command, "Command name")->required();
  call->add_option("JSON", call_args, "Argument object");

  auto* stdio = cli.add_subcommand("stdio", "Speak JSON lines on standard input and output");

  CLI11_PARSE(cli, argc, argv);
  if (!*call && !*stdio && !*serve) return run_window_program(argc, argv);
  ondrix::platform::keep_freed_memory();

  return ondrix::run_app([&](Dispatcher& dispatcher) -> int {
    if (*call) return run_call(dispatcher, call_vault, call_command, call_args);
    if (*stdio) {
      // Requests are read a character at a time: without this every one is
      // a call into the C library.
      std::ios::sync_with_stdio(false);
      return ondrix::run_stdio(dispatcher, std::cin, std::cout, STDOUT_FILENO);
    }
    try {
      if (serve_dir.empty() && serve_sample) serve_dir = ondrix::ensure_sample_vault().string();
    } catch (const std::exception& e) {
      std::cerr << "无法准备示例知识库：" << e.what() << "\n";
      return 1;
    }
    if (!serve_dir.empty()) {
      if (!open_initial_vault(dispatcher, serve_dir)) return 1;
      // The page's start-up asks for the note list first: it is made while
      // the page loads.
      dispatcher.submit("get_note_list", Json::object(), [](ondrix::Reply) {});
    }
    return ondrix::run_serve(dispatcher, serve_options);
  });
}
