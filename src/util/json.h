#pragma once
// JSON with keys kept in insertion order, so records serialise in their
// declared field order.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ondrix {

using Json = nlohmann::ordered_json;

// Serialises without throwing on invalid UTF-8 (it is replaced by U+FFFD).
// Preserialized values (below) are written as their text.
std::string dump_compact(const Json& value);

// A value already serialised as compact JSON text. Large answers (every note
// of a vault) are written straight to text instead of building a tree of
// values that costs many times the memory and time. It may stand for a whole
// result or for a member of result objects (at any depth of objects, not
// inside arrays); dump_compact writes the text in its place.
Json preserialized_json(std::string_view text);
Json preserialized_json(std::vector<std::uint8_t>&& text);
bool is_preserialized_json(const Json& value);
// `value` with every preserialized part parsed into ordinary values.
Json expand_preserialized_json(Json value);
// Two-space indented form used for every file the program owns.
std::string dump_pretty(const Json& value);

}  // namespace ondrix
