/*
 * Checks the error text that describe_decode_error makes from exceptions thrown while JSON is
 * parsed or decoded. A table of failing lambdas covers wrong types, a missing key, broken text and
 * an ordinary exception. A second test decodes a list of maps through read_field and checks the
 * path named in the message. Both go through message_of, which turns a throw into its text.
 */
#include "util/decode_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "util/json.h"
#include "util/json_fields.h"

namespace ondrix {
namespace {

// Returns a fixed marker when nothing was thrown, so a success can be compared like a failure.
std::string message_of(const std::function<void()>& fail) {
  try {
    fail();
  } catch (const std::exception& e) {
    return describe_decode_error(e);
  }
  return "(no error)";
}

TEST(DecodeErrorTest, NoLibraryInternalsReachTheMessage) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    const char* message;
  };
  const Case cases[] = {
      {"a field of the wrong type", [] { throw FieldError("theme", "字符串"); }, "字段 theme 应为字符串"},
      {"a wrong type read by the library", [] { (void)Json(3).get<std::string>(); }, "应为字符串，实际为数字"},
      {"a missing key", [] { (void)Json::object().at("path"); }, "缺少字段 path"},
      {"an invalid literal", [] { Json j = Json::parse("{\"a\": nope}"); }, "第 8 个字节处无效的字面量"},
      {"a text that ends early", [] { Json j = Json::parse("{\"a\": [1, 2"); }, "第 12 个字节处内容意外结束"},
      {"another failure", [] { throw std::runtime_error("磁盘已满"); }, "磁盘已满"},
  };
  for (const auto& c : cases) {
    const std::string got = message_of(c.fail);
    EXPECT_EQ(got, c.message) << c.what;
    EXPECT_EQ(got.find("json.exception"), std::string::npos) << c.what;
  }
}

TEST(DecodeErrorTest, FieldPathsNameTheNestedField) {
  struct Record {
    std::vector<std::map<std::string, uint32_t>> counts;
  };
  auto decode = [](const Json& j) {
    Record r;
    read_field(j, "counts", r.counts);
  };
  EXPECT_EQ(message_of([&] { decode({{"counts", {{{"a", 1}}, {{"b", -2}}}}}); }), "字段 counts[1].b 应为非负整数");
  // 5000000000 is above 4294967295, the largest uint32_t, so it gets the same message as a
  // negative number.
  EXPECT_EQ(message_of([&] { decode({{"counts", {{{"a", 5000000000}}}}}); }), "字段 counts[0].a 应为非负整数");
  EXPECT_EQ(message_of([&] { decode({{"counts", Json::object()}}); }), "字段 counts 应为数组");
  // An absent field is left alone without an error.
  EXPECT_EQ(message_of([&] { decode(Json::object()); }), "(no error)");
}

}  // namespace
}  // namespace ondrix
