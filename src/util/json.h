#pragma once
// JSON with keys kept in insertion order, so records serialise in their
// declared field order.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ondrix {

using Json = nlohmann::ordered_json;

// Serialises without throwing on invalid UTF-8 (it is replaced by U+FFFD).
// Preserialized values (below) are written as their text.
std::string dump_compact(const Json& value);

// The same text as dump_compact(value), written to `out` as it is made:
// preserialized parts go out as they are, without a copy of the whole.
void write_compact(const Json& value, std::ostream& out);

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

// Byte arrays (an image to save, a file's bytes) travel as JSON arrays of
// numbers 0..255. As a tree of numbers each byte costs some thirty times its
// size, so they are held as bytes instead (a binary value marked as a byte
// array) and written straight to text; parse_json_limited (json_parse.h)
// reads long ones that way.
Json byte_array_json(std::vector<std::uint8_t> bytes);
bool is_byte_array_json(const Json& value);
// The most bytes one byte array may hold, and the message that says so.
inline constexpr std::size_t kMaxByteArray = 64u * 1024 * 1024;
std::string byte_array_too_large_message();

// `value` with every preserialized part parsed into ordinary values and every
// byte array made an array of numbers again.
Json expand_special_json(Json value);

// Two-space indented form used for every file the program owns.
std::string dump_pretty(const Json& value);

}  // namespace ondrix
