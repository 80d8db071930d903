#pragma once
// How many files and sockets this process may hold open.
namespace ondrix::platform {

// Raises the soft limit on open descriptors to the hard limit (serve mode
// holds one socket per open tab). Failures are ignored.
void raise_open_file_limit();

}  // namespace ondrix::platform
