#include "app/serve/request_json.h"

#include <stdexcept>
#include <string>

#include "app/request_limits.h"

namespace ondrix::serve {

bool nests_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Json parse_request_json(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
  // The parser itself copes with any depth, but later copies of the value
  // recurse: refuse before building anything.
  if (nests_deeper_than(body, kMaxJsonDepth))
    throw std::runtime_error("数组或对象嵌套超过 " + std::to_string(kMaxJsonDepth) + " 层");
  try {
    return Json::parse(body);
  } catch (const Json::exception& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace ondrix::serve
