/*
 * Hands the process over to another program through a null-terminated array of pointers borrowed
 * from the caller's strings.
 */
#include "platform/exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ondrix::platform {

std::string exec_program(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> c_argv;
  c_argv.reserve(argv.size() + 1);
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  ::execv(program.c_str(), c_argv.data());
  // Reached only when execv fails, since success never returns.
  return std::strerror(errno);
}

}  // namespace ondrix::platform
