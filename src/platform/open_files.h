#pragma once
// How many files and sockets this process may hold open.
#include <cstddef>

namespace ondrix::platform {

// Raises the soft limit on open descriptors to the hard limit (serve mode
// holds one socket per open tab; a big rename holds the files it replaced).
// Failures are ignored. The soft limit afterwards (0 when it cannot be read).
size_t raise_open_file_limit();

}  // namespace ondrix::platform
