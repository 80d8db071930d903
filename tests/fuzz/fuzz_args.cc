// The command-argument decoder: bytes as a request's JSON arguments, decoded
// for every command of the table, then through the record decoders that
// handlers use (settings, sessions, chat messages). Every failure must be a
// rejection with a message free of the JSON library's internals.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ai/sessions.h"
#include "app/args.h"
#include "app/command_error.h"
#include "app/command_table.h"
#include "config/settings.h"
#include "util/decode_error.h"
#include "util/json_fields.h"

namespace {

using namespace ondrix;

void check_message(const std::string& message) {
  if (message.find("json.exception") != std::string::npos) __builtin_trap();
}

void read_every_key(const Args& args, const std::vector<ArgSpec>& specs) {
  for (const auto& spec : specs) {
    switch (spec.type) {
      case ArgType::String: (void)args.str(spec.key); break;
      case ArgType::OptString: (void)args.opt_str(spec.key); break;
      case ArgType::StringArray: (void)args.strs(spec.key); break;
      case ArgType::OptStringArray: (void)args.opt_strs(spec.key); break;
      case ArgType::UInt: (void)args.uint(spec.key); break;
      case ArgType::OptUInt: (void)args.opt_uint(spec.key); break;
      case ArgType::OptBool: (void)args.opt_bool(spec.key); break;
      case ArgType::Bytes: (void)args.bytes(spec.key); break;
      case ArgType::Record:
      case ArgType::Array: (void)args.raw(spec.key); break;
    }
  }
}

template <class T>
void decode(const Json& value) {
  try {
    T out{};
    decode_value(value, out);
  } catch (const std::exception& e) {
    check_message(describe_decode_error(e));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json raw;
  try {
    raw = Json::parse(text);
  } catch (const std::exception& e) {
    check_message(describe_decode_error(e));
    return 0;
  }
  for (const auto& command : all_commands()) {
    try {
      Args args(command.name, raw, command.args);
      // Once decoded, reading a key never fails.
      read_every_key(args, command.args);
    } catch (const CommandError& e) {
      check_message(e.what());
    }
  }
  for (const Json* value : {&raw, raw.is_object() && raw.contains("settings") ? &raw["settings"] : &raw}) {
    decode<config::AppSettings>(*value);
    decode<ai::SessionDoc>(*value);
    decode<std::vector<ai::AgentMessage>>(*value);
  }
  return 0;
}
