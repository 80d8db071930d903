// Preserialized results: written as their text, expanded for in-process use.
#include "util/json.h"

#include <gtest/gtest.h>

namespace ondrix {
namespace {

TEST(PreserializedJson, IsWrittenInPlaceInsideObjectsAndExpandsBack) {
  const std::string notes = R"([{"path":"a.md","tags":["x"]},{"path":"b.md"}])";
  Json answer = {{"root", "/v"}, {"notes", preserialized_json(notes)}};
  Json line = {{"id", 7}, {"ok", true}, {"result", answer}};
  EXPECT_EQ(dump_compact(line),
            R"({"id":7,"ok":true,"result":{"root":"/v","notes":[{"path":"a.md","tags":["x"]},{"path":"b.md"}]}})");
  EXPECT_EQ(dump_compact(preserialized_json("[]")), "[]");

  Json expanded = expand_preserialized_json(line);
  EXPECT_EQ(expanded["result"]["notes"][1]["path"], "b.md");
  EXPECT_FALSE(is_preserialized_json(expanded["result"]["notes"]));
  // Ordinary binary values are not mistaken for text.
  EXPECT_FALSE(is_preserialized_json(Json::binary({1, 2, 3})));
  EXPECT_EQ(dump_compact(Json{{"s", "\xFF"}}), "{\"s\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace ondrix
