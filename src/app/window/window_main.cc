// `ondrix-window [FILE…]`: the desktop window, in a program of its own so
// that the command-line and serve paths load no GUI library. `ondrix`
// starts it with its own arguments when it is given no subcommand.
#include <string>
#include <vector>

#include "app/app_run.h"
#include "app/window/window_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool options_over = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // `ondrix` has already read the options; "--" only ends them.
    if (arg == "--" && !options_over) {
      options_over = true;
      continue;
    }
    files.push_back(arg);
  }
  return ondrix::run_app([&](ondrix::Dispatcher& dispatcher) { return ondrix::run_window(dispatcher, files); });
}
