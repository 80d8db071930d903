#pragma once
// The argument object of a serve-mode command request.
#include <string_view>

#include "util/json.h"

namespace ondrix::serve {

// Parses `body` (empty means no arguments). Throws std::runtime_error with a
// message on invalid JSON or nesting deeper than kMaxJsonDepth, checked
// before any value is built.
Json parse_request_json(std::string_view body);

// Whether arrays and objects in `text` nest deeper than `limit` (strings are
// skipped; the text need not be valid JSON).
bool nests_deeper_than(std::string_view text, size_t limit);

}  // namespace ondrix::serve
