// Process entry: parses the command line and starts one of the transports.
#include <CLI/CLI.hpp>

#include <iostream>

#include "ai/background.h"
#include "app/dispatcher.h"
#include "app/sample_vault.h"
#include "app/serve/serve.h"
#include "app/stdio_transport.h"
#include "app/window/window_app.h"
#include "platform/config_dir.h"
#include "util/decode_error.h"
#include "util/json.h"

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
      args = Json::parse(args_text);
    } catch (const Json::exception& e) {
      std::cerr << "参数不是有效的 JSON：" << ondrix::describe_decode_error(e) << "\n";
      return 1;
    }
  }
  auto reply = dispatcher.call_for_text(command, std::move(args));
  if (!reply.ok) {
    std::cerr << reply.error() << "\n";
    return 1;
  }
  std::cout << ondrix::dump_compact(reply.value) << "\n";
  return 0;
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

  if (!ondrix::platform::config_dir()) {
    std::cerr << "无法获取配置目录\n";
    return 1;
  }

  auto run_transport = [&](Dispatcher& dispatcher) -> int {
    if (*call) return run_call(dispatcher, call_vault, call_command, call_args);
    if (*stdio) return ondrix::run_stdio(dispatcher, std::cin, std::cout);
    if (*serve) {
      try {
        if (serve_dir.empty() && serve_sample) serve_dir = ondrix::ensure_sample_vault().string();
      } catch (const std::exception& e) {
        std::cerr << "无法准备示例知识库：" << e.what() << "\n";
        return 1;
      }
      if (!serve_dir.empty() && !open_initial_vault(dispatcher, serve_dir)) return 1;
      return ondrix::run_serve(dispatcher, serve_options);
    }
    return ondrix::run_window(dispatcher, files);
  };

  ondrix::AppContext app;
  int code;
  {
    Dispatcher dispatcher(app);
    code = run_transport(dispatcher);
  }
  // Agent streams and command runs report to the event bus: end them before
  // it goes away.
  ondrix::ai::stop_agent_work(std::chrono::seconds(2));
  return code;
}
