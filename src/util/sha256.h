#pragma once
#include <string>
#include <string_view>

namespace ondrix {

// Lower-case hexadecimal SHA-256 digest of `data`.
std::string sha256_hex(std::string_view data);

}  // namespace ondrix
