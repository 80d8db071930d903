#pragma once
// Argument decoding for commands: each command declares its argument keys and
// types; the dispatcher validates them in declaration order before the handler
// runs, so handlers read already-checked values.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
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
  // message for the first key that fails. `raw` is not copied: it must
  // outlive the Args.
  Args(std::string_view command, const Json& raw, std::initializer_list<ArgSpec> specs);
  Args(std::string_view command, const Json& raw, const std::vector<ArgSpec>& specs);
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  std::vector<std::string> strs(const char* key) const;
  std::optional<std::vector<std::string>> opt_strs(const char* key) const;
  uint64_t uint(const char* key) const;
  std::optional<uint64_t> opt_uint(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  // The bytes of a Bytes argument, valid as long as the Args.
  std::span<const uint8_t> bytes(const char* key) const;
  const Json& raw(const char* key) const;

  // The rejection for a record that the handler could not decode.
  [[noreturn]] void fail(const char* key, const std::string& error) const;

  const std::string& command() const { return command_; }

 private:
  struct Value {
    const char* key;
    const Json* json;  // into the request, or into owned_
    std::span<const uint8_t> bytes;
  };
  void validate(const Json& raw, const std::vector<ArgSpec>& specs);
  const Value& find(const char* key) const;
  std::span<const uint8_t> bytes_of(const Json& v, const char* key);
  std::string command_;
  std::vector<Value> values_;
  // Values made for the handler: arrays a request carried as bytes where the
  // handler reads numbers, and the bytes of a short number array.
  std::deque<Json> owned_;
  std::deque<std::vector<uint8_t>> owned_bytes_;
};

// "invalid args `KEY` for command `COMMAND`: ERROR"
std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view error);

}  // namespace ondrix
