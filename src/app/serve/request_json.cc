/*
 * Turns a request body into JSON arguments; a body of only whitespace becomes {}.
 */
#include "app/serve/request_json.h"

#include "util/json_parse.h"

namespace ondrix::serve {

Json parse_request_json(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
  return parse_json_limited(body);
}

}  // namespace ondrix::serve
