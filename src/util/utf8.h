#pragma once
#include <string>
#include <string_view>

namespace ondrix {

bool is_valid_utf8(std::string_view text);

// Decodes `text` as UTF-8, replacing every invalid sequence with U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace ondrix
