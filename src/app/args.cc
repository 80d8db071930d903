/*
 * Checks a command's JSON arguments against its declared specs once, in the constructor, and then
 * serves them through typed getters. validate records one value per spec, pointing into the
 * request's JSON or, where a converted copy was needed, into storage owned by the Args, so the
 * request has to outlive the object. The getters rely on that check and repeat none of it: they
 * have to match the declared kind. A bad request ends as a CommandError naming command and key.
 */
#include "app/args.h"

#include <stdexcept>

#include "app/command_error.h"

namespace ondrix {
namespace {

const char* json_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::number_integer:
      return v.get<int64_t>() < 0 ? "integer (negative)" : "integer";
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::binary: return "sequence";
    default: return "value";
  }
}

std::string invalid_type(const Json& v, const char* expected) {
  return std::string("invalid type: ") + json_kind(v) + ", expected " + expected;
}

bool is_uint(const Json& v) {
  // Unsigned is tested first because is_number_integer is true for it too, and 9223372036854775808
  // read as int64_t would come out negative. A float such as 1.0 is refused.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

// Empty string when `v` has the type; otherwise the decoding error.
std::string type_error(const Json& v, ArgType type) {
  switch (type) {
    case ArgType::String:
    case ArgType::OptString:
      // Required and optional kinds share a test, as validate deals with missing and null values
      // before calling this.
      return v.is_string() ? "" : invalid_type(v, "a string");
    case ArgType::UInt:
    case ArgType::OptUInt:
      return is_uint(v) ? "" : invalid_type(v, "a non-negative integer");
    case ArgType::OptBool:
      return v.is_boolean() ? "" : invalid_type(v, "a boolean");
    case ArgType::StringArray:
    case ArgType::OptStringArray:
      if (!v.is_array()) return invalid_type(v, "a sequence of strings");
      // The message describes the element, not the list: for ["a", 3] it is "invalid type:
      // integer, expected a string".
      for (const auto& e : v)
        if (!e.is_string()) return invalid_type(e, "a string");
      return "";
    case ArgType::Bytes:
      if (!v.is_array()) return invalid_type(v, "a sequence of bytes");
      for (const auto& e : v)
        if (!is_uint(e) || e.get<uint64_t>() > 255) return invalid_type(e, "a byte (0..255)");
      return "";
    case ArgType::Record:
      return v.is_object() ? "" : invalid_type(v, "a map");
    case ArgType::Array:
      return v.is_array() ? "" : invalid_type(v, "a sequence");
  }
  return "";
}

// Whether a request carried part of `v` as bytes (a long number array).
bool has_byte_array(const Json& v) {
  if (is_byte_array_json(v)) return true;
  if (!v.is_structured()) return false;
  for (const auto& e : v)
    if (has_byte_array(e)) return true;
  return false;
}

// A new optional kind has to be added here, or leaving the argument out is an error.
bool optional_type(ArgType t) {
  return t == ArgType::OptString || t == ArgType::OptUInt || t == ArgType::OptBool ||
         t == ArgType::OptStringArray;
}

}  // namespace

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(error);
}

Args::Args(std::string_view command, const Json& raw, std::initializer_list<ArgSpec> specs)
    : Args(command, raw, std::vector<ArgSpec>(specs)) {}

Args::Args(std::string_view command, const Json& raw, const std::vector<ArgSpec>& specs)
    : command_(command) {
  validate(raw, specs);
}

void Args::validate(const Json& raw, const std::vector<ArgSpec>& specs) {
  // One shared null stands for absent arguments, so the getters can dereference the pointer
  // without a test.
  static const Json kNull;
  values_.reserve(specs.size());
  for (const auto& spec : specs) {
    // A non-object argument carries no keys at all.
    const Json* v = nullptr;
    if (raw.is_object())
      if (auto it = raw.find(spec.key); it != raw.end()) v = &*it;
    // An explicit null is treated like a missing key, so a required argument sent as null is
    // reported as missing.
    if (!v || v->is_null()) {
      if (!optional_type(spec.type))
        fail(spec.key, "command " + command_ + " missing required key " + spec.key);
      values_.push_back({spec.key, &kNull, {}});
      continue;
    }
    // Handled before the expansion below, so that bytes_of can view the binary form in place.
    if (spec.type == ArgType::Bytes) {
      values_.push_back({spec.key, v, bytes_of(*v, spec.key)});
      continue;
    }
    // Other kinds are checked and served in expanded form. Values keep pointers to elements of
    // owned_, so that container must not move them as it grows.
    if (has_byte_array(*v)) v = &owned_.emplace_back(expand_special_json(*v));
    if (auto err = type_error(*v, spec.type); !err.empty()) fail(spec.key, err);
    values_.push_back({spec.key, v, {}});
  }
}

std::span<const uint8_t> Args::bytes_of(const Json& v, const char* key) {
  // The binary form is viewed where it lies in the request, without a copy; a number array is
  // decoded into owned_bytes_. Exactly kMaxByteArray bytes still pass.
  if (is_byte_array_json(v)) {
    const auto& b = v.get_binary();
    if (b.size() > kMaxByteArray) fail(key, byte_array_too_large_message());
    return {b.data(), b.size()};
  }
  if (auto err = type_error(v, ArgType::Bytes); !err.empty()) fail(key, err);
  if (v.size() > kMaxByteArray) fail(key, byte_array_too_large_message());
  auto& out = owned_bytes_.emplace_back();
  out.reserve(v.size());
  // type_error has limited the elements to 0..255, so the cast loses nothing.
  for (const auto& e : v) out.push_back(static_cast<uint8_t>(e.get<uint64_t>()));
  return {out.data(), out.size()};
}

// An undeclared key is a mistake in the handler, not in the request, hence out_of_range instead of
// CommandError.
const Args::Value& Args::find(const char* key) const {
  for (const auto& v : values_)
    if (std::string_view(v.key) == key) return v;
  throw std::out_of_range(std::string("argument not declared: ") + key);
}

void Args::fail(const char* key, const std::string& error) const {
  throw CommandError(invalid_args_message(command_, key, error));
}

const Json& Args::raw(const char* key) const { return *find(key).json; }

// Empty for an argument declared with another kind. The view lasts only as long as this Args and
// the request's JSON.
std::span<const uint8_t> Args::bytes(const char* key) const { return find(key).bytes; }

// Throws for an optional argument that was left out, since its value is null; opt_str is the
// getter for those.
std::string Args::str(const char* key) const { return raw(key).get<std::string>(); }

std::optional<std::string> Args::opt_str(const char* key) const {
  const auto& v = raw(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

std::vector<std::string> Args::strs(const char* key) const {
  return raw(key).get<std::vector<std::string>>();
}

std::optional<std::vector<std::string>> Args::opt_strs(const char* key) const {
  const auto& v = raw(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::vector<std::string>>();
}

// For an argument declared UInt negative numbers were refused by validate, so the conversion
// cannot wrap.
uint64_t Args::uint(const char* key) const { return raw(key).get<uint64_t>(); }

std::optional<uint64_t> Args::opt_uint(const char* key) const {
  const auto& v = raw(key);
  if (v.is_null()) return std::nullopt;
  return v.get<uint64_t>();
}

// nullopt keeps "left out" apart from false, so the caller can choose the default.
std::optional<bool> Args::opt_bool(const char* key) const {
  const auto& v = raw(key);
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}

}  // namespace ondrix
