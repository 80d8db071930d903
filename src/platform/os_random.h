#pragma once
#include <string>

namespace ondrix::platform {

// `bytes` random bytes from the operating system's generator, hex-encoded.
// Throws std::runtime_error when the generator cannot be read.
std::string random_hex(size_t bytes);

}  // namespace ondrix::platform
