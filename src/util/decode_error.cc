/*
 * Turns an exception from decoding JSON into a short Chinese message. describe_decode_error picks
 * the case by the exception's dynamic type, strips the library's prefix and matches its English
 * text, so the result depends on the library's phrases; one it does not know gets a general
 * wording or passes through.
 */
#include "util/decode_error.h"

#include <string_view>

#include "util/json.h"
#include "util/json_fields.h"

namespace ondrix {
namespace {

// The JSON type names the library puts into its messages.
std::string_view type_in_words(std::string_view name) {
  if (name == "null") return "空值";
  if (name == "boolean") return "布尔值";
  if (name == "number") return "数字";
  if (name == "string") return "字符串";
  if (name == "array") return "数组";
  if (name == "object") return "对象";
  if (name == "binary") return "二进制数据";
  return "其他类型";
}

// The library's text after its "[json.exception.kind.id] " prefix.
std::string_view without_prefix(std::string_view text) {
  if (text.starts_with("[json.exception.")) {
    const auto close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return text;
}

std::string describe_syntax_error(const Json::parse_error& e) {
  std::string_view text = without_prefix(e.what());
  // "... syntax error while parsing value - invalid literal; last read: 'x'"
  std::string reason = "格式错误";
  // The first match wins, and the broad word "number" is tested after the more telling phrases.
  if (text.find("unexpected end of input") != std::string_view::npos)
    reason = "内容意外结束";
  else if (text.find("invalid literal") != std::string_view::npos)
    reason = "无效的字面量";
  else if (text.find("invalid string") != std::string_view::npos)
    reason = "无效的字符串";
  else if (text.find("number") != std::string_view::npos)
    reason = "无效的数字";
  else if (text.find("depth") != std::string_view::npos)
    reason = "嵌套过深";
  // Byte 0 means that no position is known, so the message names none.
  if (e.byte == 0) return "不是有效的 JSON：" + reason;
  return "第 " + std::to_string(e.byte) + " 个字节处" + reason;
}

}  // namespace

std::string describe_decode_error(const std::exception& e) {
  if (dynamic_cast<const FieldError*>(&e)) return e.what();
  // parse_error derives from Json::exception, so it must be tested first or the branch below would
  // take it.
  if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) return describe_syntax_error(*syntax);
  if (dynamic_cast<const Json::exception*>(&e)) {
    const std::string_view text = without_prefix(e.what());
    // "type must be string, but is number"
    constexpr std::string_view kMust = "type must be ";
    constexpr std::string_view kBut = ", but is ";
    if (text.starts_with(kMust)) {
      const auto but = text.find(kBut);
      if (but != std::string_view::npos) {
        // In "type must be string, but is number" kMust takes 13 characters and kBut is found at
        // 19, so `expected` is the 6 characters "string" and `actual` starts at 28.
        const auto expected = text.substr(kMust.size(), but - kMust.size());
        const auto actual = text.substr(but + kBut.size());
        return "应为" + std::string(type_in_words(expected)) + "，实际为" + std::string(type_in_words(actual));
      }
    }
    // "key 'path' not found"
    if (text.starts_with("key '") && text.ends_with("' not found"))
      return "缺少字段 " + std::string(text.substr(5, text.size() - 5 - 11));
    return std::string(text);
  }
  return e.what();
}

}  // namespace ondrix
