#pragma once
// Running another program in place of this one: same process, same standard
// streams and environment.
#include <string>
#include <vector>

namespace ondrix::platform {

// Replaces the running program with `program` (a path) and `argv` (argv[0]
// included). Returns only when that fails, with the system's error text.
std::string exec_program(const std::string& program, const std::vector<std::string>& argv);

}  // namespace ondrix::platform
