/*
 * Finds the running program's path through Linux's /proc/self/exe link, returning error text
 * instead of throwing.
 */
#include "platform/program_path.h"

#include <system_error>

namespace ondrix::platform {

std::variant<std::filesystem::path, std::string> program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ec.message();
  return path;
}

}  // namespace ondrix::platform
