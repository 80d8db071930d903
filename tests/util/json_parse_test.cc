// Parsing outside JSON within limits: nesting depth and byte arrays.
#include "util/json_parse.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ondrix {
namespace {

// Builds balanced text: a depth of 2 gives [[]].
std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJsonLimited, NestingDeeperThanTheLimitIsRefused) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The limit is tested from both sides. An enclosing object counts as a level, so 511 arrays
  // inside it reach 512 and pass, while 512 arrays make 513 and fail. Unclosed brackets must fail
  // for their depth, not for their missing end.
  const Case cases[] = {
      {nested_arrays(kMaxJsonDepth), true},
      {nested_arrays(kMaxJsonDepth + 1), false},
      {nested_arrays(100000), false},  // would overflow the stack once copied
      {std::string(100000, '['), false},
      {"{\"a\":" + nested_arrays(kMaxJsonDepth - 1) + "}", true},
      {"{\"a\":" + nested_arrays(kMaxJsonDepth) + "}", false},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      // Failures print the size, since the text itself can be 200000 bytes long.
      EXPECT_NO_THROW(parse_json_limited(c.text)) << c.text.size();
      continue;
    }
    try {
      parse_json_limited(c.text);
      ADD_FAILURE() << "accepted " << c.text.size();
    } catch (const JsonInputError& e) {
      EXPECT_STREQ(e.what(), "JSON 嵌套超过 512 层");
    }
  }
}

TEST(ParseJsonLimited, LongByteArraysAreReadAsBytes) {
  std::string text = "{\"data\":[";
  std::vector<uint8_t> expected;
  // Counting modulo 256 puts all byte values into the array, and 3000 entries make it long enough
  // to be stored as bytes.
  for (int i = 0; i < 3000; ++i) {
    if (i) text += ',';
    text += std::to_string(i % 256);
    expected.push_back(static_cast<uint8_t>(i % 256));
  }
  text += "],\"small\":[1,2,3],\"mixed\":[1,\"x\"]}";
  Json j = parse_json_limited(text);
  ASSERT_TRUE(is_byte_array_json(j["data"]));
  EXPECT_EQ(static_cast<const std::vector<uint8_t>&>(j["data"].get_binary()), expected);
  // A short array stays an ordinary JSON array, even though its numbers would fit in bytes.
  EXPECT_EQ(j["small"], Json::array({1, 2, 3}));
  EXPECT_FALSE(is_byte_array_json(j["mixed"]));
  // Written back as the same text, and expanded for in-process readers.
  EXPECT_EQ(dump_compact(j), dump_compact(expand_special_json(j)));
  EXPECT_EQ(Json::parse(dump_compact(j))["data"].size(), 3000u);
  // Entry 257 was written as 257 % 256 = 1.
  EXPECT_EQ(expand_special_json(j["data"])[257], 1);

  struct Case {
    std::string tail;  // after 2000 bytes
    bool bytes;
  };
  // One element that is no byte, coming after 2000 that are, must turn the whole value back into
  // an ordinary array.
  const Case cases[] = {{"", true}, {",256", false}, {",-1", false}, {",1.5", false}, {",\"x\"", false},
                        {",[1]", false}, {",null", false}};
  for (const auto& c : cases) {
    std::string t = "[";
    for (int i = 0; i < 2000; ++i) t += (i ? ",7" : "7");
    Json a = parse_json_limited(t + c.tail + "]");
    EXPECT_EQ(is_byte_array_json(a), c.bytes) << c.tail;
    // The 2000 numbers read before the odd element must survive the change: 2000 + 1 = 2001.
    EXPECT_EQ(expand_special_json(a).size(), c.tail.empty() ? 2000u : 2001u) << c.tail;
    EXPECT_EQ(expand_special_json(a)[1999], 7) << c.tail;
  }
}

TEST(ParseJsonLimited, ByteArraysAreWrittenAsNumbers) {
  EXPECT_EQ(dump_compact(byte_array_json({0, 9, 10, 99, 100, 255})), "[0,9,10,99,100,255]");
  EXPECT_EQ(dump_compact(byte_array_json({})), "[]");
  EXPECT_EQ(dump_compact(Json{{"r", Json::array({byte_array_json({1}), "x"})}}), R"({"r":[[1],"x"]})");
  EXPECT_EQ(byte_array_too_large_message(), "字节数组超过 64 MB 上限（67108864 字节）");
}

TEST(ParseJsonLimited, OneValuePerLine) {
  // Each call uses up one line even when it throws, so the next call starts on the following line.
  // The 600 nested arrays exceed the limit of 512.
  std::istringstream in("{\"a\":1}\n  [1, 2]  \r\nnot json\n{\"b\":2} x\n" + nested_arrays(600) + "\n\"end\"");
  EXPECT_EQ(parse_json_line_limited(in), Json({{"a", 1}}));
  EXPECT_EQ(parse_json_line_limited(in), Json::array({1, 2}));
  EXPECT_THROW(parse_json_line_limited(in), JsonInputError);
  EXPECT_THROW(parse_json_line_limited(in), JsonInputError);  // text after the value
  EXPECT_THROW(parse_json_line_limited(in), JsonInputError);  // too deep
  EXPECT_EQ(parse_json_line_limited(in), "end");               // the last line needs no line feed
}

}  // namespace
}  // namespace ondrix
