// Preserialized results: written as their text, expanded for in-process use.
#include "util/json.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ondrix {
namespace {

TEST(PreserializedJson, IsWrittenInPlaceInsideObjectsAndExpandsBack) {
  // The text is compact already, so it can appear unchanged in the expected line.
  const std::string notes = R"([{"path":"a.md","tags":["x"]},{"path":"b.md"}])";
  Json answer = {{"root", "/v"}, {"notes", preserialized_json(notes)}};
  Json line = {{"id", 7}, {"ok", true}, {"result", answer}};
  EXPECT_EQ(dump_compact(line),
            R"({"id":7,"ok":true,"result":{"root":"/v","notes":[{"path":"a.md","tags":["x"]},{"path":"b.md"}]}})");
  EXPECT_EQ(dump_compact(preserialized_json("[]")), "[]");

  // Expansion has to find the text two objects deep and parse it, so that its elements can be
  // indexed.
  Json expanded = expand_preserialized_json(line);
  EXPECT_EQ(expanded["result"]["notes"][1]["path"], "b.md");
  EXPECT_FALSE(is_preserialized_json(expanded["result"]["notes"]));
  // Ordinary binary values are not mistaken for text.
  EXPECT_FALSE(is_preserialized_json(Json::binary({1, 2, 3})));
  // A byte that is not UTF-8 is written as U+FFFD (EF BF BD) instead of making the dump throw.
  EXPECT_EQ(dump_compact(Json{{"s", "\xFF"}}), "{\"s\":\"\xEF\xBF\xBD\"}");
}

// Written to a stream as made, the text is exactly dump_compact's.
TEST(PreserializedJson, StreamedTextEqualsTheDump) {
  // The ready text appears as a member, deeper down, between array elements and as the whole
  // value. Byte arrays, escaped quotes and invalid UTF-8 are mixed in because both writers must
  // treat them alike.
  const Json cases[] = {
      Json{{"id", 1}, {"ok", true}, {"result", preserialized_json(R"([{"path":"é.md"}])")}},
      Json{{"id", "x"}, {"ok", true}, {"result", {{"root", "/v \"q\""}, {"notes", preserialized_json("[]")}}}},
      Json{{"id", nullptr}, {"ok", true}, {"result", byte_array_json({0, 9, 255})}},
      Json{{"id", 2}, {"ok", false}, {"error", "尚未打开知识库\xFF"}},
      preserialized_json("{}"),
      Json::array({1, preserialized_json("[2]"), Json::object()}),
  };
  for (const Json& value : cases) {
    std::ostringstream out;
    write_compact(value, out);
    EXPECT_EQ(out.str(), dump_compact(value));
  }
}

}  // namespace
}  // namespace ondrix
