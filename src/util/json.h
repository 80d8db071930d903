#pragma once
// JSON with keys kept in insertion order, so records serialise in their
// declared field order.
#include <nlohmann/json.hpp>

#include <string>

namespace ondrix {

using Json = nlohmann::ordered_json;

// Serialises without throwing on invalid UTF-8 (it is replaced by U+FFFD).
std::string dump_compact(const Json& value);
// Two-space indented form used for every file the program owns.
std::string dump_pretty(const Json& value);

}  // namespace ondrix
