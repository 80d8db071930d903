#pragma once
// Messages for failed decoding in plain words: what the user or the page sent
// was wrong, said without the JSON library's internals ("[json.exception…]").
#include <exception>
#include <string>

namespace ondrix {

// A FieldError's own text ("字段 theme 应为字符串"), the place of a syntax
// error ("第 12 个字节处：无效的字面量"), a type mismatch ("应为字符串，实际为数字"),
// a missing key ("缺少字段 path"); any other exception's text as it is.
std::string describe_decode_error(const std::exception& e);

}  // namespace ondrix
