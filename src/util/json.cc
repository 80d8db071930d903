#include "util/json.h"

#include <cstdint>

namespace ondrix {
namespace {

// Marks the binary values that hold JSON text ('J').
constexpr std::uint8_t kPreserializedSubtype = 0x4A;

void dump_plain(const Json& value, std::string& out) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool holds_preserialized(const Json& value) {
  if (is_preserialized_json(value)) return true;
  if (!value.is_object()) return false;
  for (const auto& member : value)
    if (holds_preserialized(member)) return true;
  return false;
}

void dump_walking_objects(const Json& value, std::string& out) {
  if (is_preserialized_json(value)) {
    const auto& bytes = value.get_binary();
    out.append(bytes.begin(), bytes.end());
    return;
  }
  if (!value.is_object()) return dump_plain(value, out);
  out += '{';
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    if (!first) out += ',';
    first = false;
    dump_plain(Json(key), out);
    out += ':';
    dump_walking_objects(member, out);
  }
  out += '}';
}

}  // namespace

std::string dump_compact(const Json& value) {
  if (!holds_preserialized(value)) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  dump_walking_objects(value, out);
  return out;
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json preserialized_json(std::string_view text) {
  return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kPreserializedSubtype);
}

Json preserialized_json(std::vector<std::uint8_t>&& text) {
  return Json::binary(std::move(text), kPreserializedSubtype);
}

bool is_preserialized_json(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kPreserializedSubtype;
}

Json expand_preserialized_json(Json value) {
  if (is_preserialized_json(value)) {
    const auto& bytes = value.get_binary();
    return Json::parse(bytes.begin(), bytes.end());
  }
  if (value.is_object())
    for (auto& member : value) member = expand_preserialized_json(std::move(member));
  return value;
}

}  // namespace ondrix
