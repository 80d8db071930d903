#pragma once
// The argument object of a serve-mode command request.
#include <string_view>

#include "util/json.h"

namespace ondrix::serve {

// Parses `body` (empty means no arguments) within the limits every transport
// applies (see parse_json_limited). Throws JsonInputError with a message on
// invalid JSON, nesting too deep or a byte array too long.
Json parse_request_json(std::string_view body);

}  // namespace ondrix::serve
