#pragma once
// `ondrix [FILE…]`: the desktop window, one instance per user.
#include <string>
#include <vector>

#include "app/dispatcher.h"

namespace ondrix {

// Opens the window (or hands `files` to the window already running and
// returns 0). Returns the process exit code; without a display it says so,
// suggests `ondrix serve` and returns 1.
int run_window(Dispatcher& dispatcher, const std::vector<std::string>& files);

}  // namespace ondrix
