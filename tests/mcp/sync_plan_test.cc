/*
 * Checks the two steps that decide what a sync will do: reading the list tool's answer into a map
 * from relative path to optional size and time, and comparing that map with the local files to get
 * an ordered list of uploads and downloads. The plan cases pass a literal listing through the real
 * reader, so they depend on both steps. No server or disk is involved.
 */
#include "mcp/sync_plan.h"

#include <gtest/gtest.h>

#include "mcp/remote_listing.h"

namespace ondrix::mcp {
namespace {

using Op = SyncAction::Op;

TEST(RemoteListing, JsonArrayOfPathsAndRecords) {
  const auto map = parse_remote_listing(R"([
    "/plain.md",
    {"path": "//a.md", "size": 3, "mtime": 100},
    {"name": "b.md", "size": -1, "modified": 7},
    {"file": "c.md", "size": 1.5, "mtime": "yesterday", "modified": 9},
    {"path": 12, "name": "skipped.md"},
    {"size": 1},
    42,
    {"path": "a.md", "size": 4}
  ])");
  // Eight elements give four entries: the record with a numeric path, the one without a name and
  // the bare 42 are dropped, and "//a.md" and "a.md" are one key once the slashes are gone. A path
  // of the wrong type is not replaced by the "name" beside it.
  ASSERT_EQ(map.size(), 4u);
  EXPECT_FALSE(map.at("plain.md").size);
  // A later mention replaces the earlier one whole.
  EXPECT_EQ(map.at("a.md").size, 4u);
  EXPECT_FALSE(map.at("a.md").mtime);
  // A size of -1, like the 1.5 of c.md, counts as unknown, but the entry itself stays.
  EXPECT_FALSE(map.at("b.md").size);
  EXPECT_EQ(map.at("b.md").mtime, 7u);
  // "mtime" is present, so "modified" is not looked at.
  EXPECT_FALSE(map.at("c.md").mtime);
  EXPECT_FALSE(map.at("c.md").size);
}

TEST(RemoteListing, PlainLinesAndNonArrayJson) {
  const auto lines = parse_remote_listing("  /notes/a.md \r\n\n{\"not\": \"a path\"}\nb.md\n");
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines.count("notes/a.md"));
  EXPECT_TRUE(lines.count("b.md"));
  // JSON that is not an array is read as lines: its one line begins with "{".
  EXPECT_TRUE(parse_remote_listing(R"({"files": ["a.md"]})").empty());
  EXPECT_TRUE(parse_remote_listing("").empty());
}

// Rows are positional: a local file is path, size and time, an action is path, operation and
// reason.
struct PlanCase {
  const char* name;
  std::vector<LocalFile> local;
  const char* listing;
  std::vector<SyncAction> plan;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, ComparesSizesFirstThenTimes) {
  EXPECT_EQ(build_plan(GetParam().local, parse_remote_listing(GetParam().listing)), GetParam().plan);
}

// Equal sizes end the comparison, so even the remote time 99999 is ignored. With sizes 3 and 4, a
// remote time of 49 or 50 against the local 50 uploads: a download needs a strictly greater one.
// Times are compared as plain numbers, with no conversion of units.
INSTANTIATE_TEST_SUITE_P(
    Mcp, Plan,
    ::testing::Values(
        PlanCase{"plain_lines_with_leading_slash",
                 {{"a.md", 3, 50}, {"new.md", 1, 50}},
                 "/a.md\nremote.md\n",
                 {{"a.md", Op::upload, "本地较新"},
                  {"new.md", Op::upload, "云端不存在"},
                  {"remote.md", Op::download, "本地不存在"}}},
        PlanCase{"equal_sizes_with_a_newer_remote_time_left_alone",
                 {{"a.md", 3, 50}},
                 R"([{"path": "a.md", "size": 3, "mtime": 99999}])",
                 {}},
        PlanCase{"millisecond_remote_time_always_wins",
                 {{"a.md", 3, 1700000000}},
                 R"([{"path": "a.md", "size": 4, "mtime": 1600000000000}])",
                 {{"a.md", Op::download, "云端较新"}}},
        PlanCase{"equal_times_with_different_sizes_upload",
                 {{"a.md", 3, 50}},
                 R"([{"path": "a.md", "size": 4, "mtime": 50}])",
                 {{"a.md", Op::upload, "本地较新"}}},
        PlanCase{"older_remote_uploads",
                 {{"a.md", 3, 50}},
                 R"([{"path": "a.md", "size": 4, "mtime": 49}])",
                 {{"a.md", Op::upload, "本地较新"}}},
        PlanCase{"paths_differing_in_case_are_two_files",
                 {{"Note.md", 3, 50}},
                 R"(["note.md"])",
                 {{"Note.md", Op::upload, "云端不存在"}, {"note.md", Op::download, "本地不存在"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrix::mcp
