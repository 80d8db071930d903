#pragma once
// What every program entry does around its transport: checks that the
// configuration folder can be named, builds the shared state and the
// dispatcher, runs the transport and, once it returns, ends agent work
// before the event bus goes.
#include <functional>

#include "app/dispatcher.h"

namespace ondrix {

// Returns the transport's exit code, or 1 (with "无法获取配置目录" on
// stderr) when there is no configuration folder.
int run_app(const std::function<int(Dispatcher&)>& transport);

}  // namespace ondrix
