/*
 * Converts server descriptions between JSON and their structs. Reading goes field by field over a
 * struct that already holds its defaults, so a missing key leaves the default in place; writing
 * puts out every key.
 */
#include "mcp/mcp_config.h"

#include "util/json_fields.h"

namespace ondrix::mcp {

void from_json(const Json& j, McpToolMap& m) {
  require_object(j);
  read_field(j, "list", m.list);
  read_field(j, "download", m.download);
  read_field(j, "upload", m.upload);
  // `delete` is a C++ keyword, so the member is called `del`; reading and writing must use the
  // same key.
  read_field(j, "delete", m.del);
  read_field(j, "mkdir", m.mkdir);
}

void to_json(Json& j, const McpToolMap& m) {
  j = Json{{"list", optional_json(m.list)},
           {"download", optional_json(m.download)},
           {"upload", optional_json(m.upload)},
           {"delete", optional_json(m.del)},
           {"mkdir", optional_json(m.mkdir)}};
}

void from_json(const Json& j, McpServerConfig& c) {
  require_object(j);
  read_field(j, "name", c.name);
  read_field(j, "command", c.command);
  read_field(j, "args", c.args);
  if (auto it = j.find("env"); it != j.end()) {
    // Kept as an object (its key order is the user's); values must be text.
    if (!it->is_object()) throw FieldError("env", "对象");
    // All values are checked before env is stored: {"PORT": 8080} throws a FieldError for
    // "env.PORT", while {"PORT": "8080"} is kept.
    for (const auto& [k, v] : it->items())
      if (!v.is_string()) throw FieldError("env." + k, "字符串");
    c.env = *it;
  }
  read_field(j, "enabled", c.enabled);
  read_field(j, "tool_map", c.tool_map);
}

void to_json(Json& j, const McpServerConfig& c) {
  j = Json{{"name", c.name},       {"command", c.command}, {"args", c.args},
           {"env", c.env},         {"enabled", c.enabled}, {"tool_map", c.tool_map}};
}

}  // namespace ondrix::mcp
