#pragma once
// Parsing JSON that comes from outside (a request from the page, a client, the
// command line) within fixed limits: nesting deeper than kMaxJsonDepth is
// refused while parsing, before any deep tree exists that copying or
// destroying could overflow the stack with; long arrays of numbers 0..255 are
// read straight into bytes (see byte_array_json), and one longer than
// kMaxByteArray is refused.
#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json.h"

namespace ondrix {

inline constexpr std::size_t kMaxJsonDepth = 512;

// The longest request text a transport needs to accept so that a byte array
// at its limit fits: up to four characters per byte ("255,") and room for
// the rest of the request. A body cap below this makes byte arrays fail
// before their own limit can say so.
inline constexpr std::size_t kMaxRequestText = 4 * kMaxByteArray + 1024 * 1024;

// The text is not JSON, or breaks a limit; what() says which and where.
class JsonInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text must be one JSON value (white space around it allowed).
Json parse_json_limited(std::string_view text);

// One JSON value from the current line of `in`: reads up to the end of the
// line (or of the stream) and consumes the line feed, also after an error.
// The line must hold the value alone.
Json parse_json_line_limited(std::istream& in);

// "JSON 嵌套超过 512 层"
std::string json_too_deep_message();

}  // namespace ondrix
