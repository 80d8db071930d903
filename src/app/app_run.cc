#include "app/app_run.h"

#include <chrono>
#include <iostream>

#include "ai/background.h"
#include "platform/config_dir.h"

namespace ondrix {

int run_app(const std::function<int(Dispatcher&)>& transport) {
  if (!platform::config_dir()) {
    std::cerr << "无法获取配置目录\n";
    return 1;
  }
  AppContext app;
  int code;
  {
    Dispatcher dispatcher(app);
    code = transport(dispatcher);
  }
  // Agent streams and command runs report to the event bus: end them before
  // it goes away.
  ai::stop_agent_work(std::chrono::seconds(2));
  return code;
}

}  // namespace ondrix
