#pragma once
// Argument decoding for commands: each command declares its argument keys and
// types; the dispatcher validates them in declaration order before the handler
// runs, so handlers read already-checked values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ondrix {

enum class ArgType {
  String,       // required string
  OptString,    // string, null or absent
  StringArray,  // required array of strings
  OptStringArray,  // array of strings, null or absent
  UInt,         // required non-negative integer
  OptUInt,      // non-negative integer, null or absent
  OptBool,      // true/false, null or absent
  Bytes,        // required array of numbers 0..255
  Record,       // required object (decoded further by the handler)
  Array,        // required array (decoded further by the handler)
};

struct ArgSpec {
  const char* key;
  ArgType type;
};

class Args {
 public:
  // Validates `raw` against `specs`; throws CommandError with the decoding
  // message for the first key that fails.
  Args(std::string_view command, const Json& raw, std::initializer_list<ArgSpec> specs);
  Args(std::string_view command, const Json& raw, const std::vector<ArgSpec>& specs);

  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  std::vector<std::string> strs(const char* key) const;
  std::optional<std::vector<std::string>> opt_strs(const char* key) const;
  uint64_t uint(const char* key) const;
  std::optional<uint64_t> opt_uint(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  std::vector<uint8_t> bytes(const char* key) const;
  const Json& raw(const char* key) const;

  // The rejection for a record that the handler could not decode.
  [[noreturn]] void fail(const char* key, const std::string& error) const;

  const std::string& command() const { return command_; }

 private:
  void validate(const std::vector<ArgSpec>& specs);
  std::string command_;
  Json values_ = Json::object();
};

// "invalid args `KEY` for command `COMMAND`: ERROR"
std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view error);

}  // namespace ondrix
