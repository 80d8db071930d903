#include "vault/note_list_command.h"

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::vault {
namespace {

using testing::write_text;

// The fields the lean list keeps, in their order, from a full record.
Json lean(const Json& full) {
  Json out = Json::array();
  for (const auto& n : full)
    out.push_back(Json{{"path", n["path"]}, {"title", n["title"]}, {"aliases", n["aliases"]},
                       {"tags", n["tags"]}, {"mtime", n["mtime"]}});
  return out;
}

class NoteListTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  testing::TempDir vault;
  AppContext app;
  Dispatcher d{app};

  Json ok(const std::string& command, Json args = Json::object()) {
    auto r = d.call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value;
    return r.value;
  }
};

TEST_F(NoteListTest, WithoutAVaultTheListIsEmpty) { EXPECT_EQ(ok("get_note_list"), Json::array()); }

TEST_F(NoteListTest, KeepsTheListFieldsOfEveryRecordAsTheFullIndexHasThem) {
  // Names and values that need escapes or are not ASCII, empty lists, and a
  // note with links, headings and block ids that the list leaves out.
  write_text(vault / "Plan.md", "---\naliases: [Roadmap, \"say \\\"hi\\\"\"]\ntags: [proj/a]\n---\n# Plan\n[[idea]] ^b1\n");
  write_text(vault / "笔记 🚀/back\\slash.md", "plain #标签\n");
  write_text(vault / "notes/empty.md", "");
  write_text(vault / "notes/tab\there.md", "---\ntitle: x\n---\n");
  ok("open_vault", {{"path", vault.path().string()}});

  const Json full = ok("get_all_notes");
  ASSERT_EQ(full.size(), 4u);
  const Json list = ok("get_note_list");
  // The same text as the projection written by the JSON library: key order,
  // escapes and numbers alike.
  EXPECT_EQ(dump_compact(list), dump_compact(lean(full)));
  EXPECT_EQ(dump_compact(lean(full)).find("headings"), std::string::npos);
  EXPECT_EQ(expand_preserialized_json(list)[0]["aliases"], Json::parse(R"(["Roadmap","say \"hi\""])"));
}

TEST_F(NoteListTest, FollowsTheIndexAfterARebuild) {
  write_text(vault / "a.md", "#x\n");
  ok("open_vault", {{"path", vault.path().string()}});
  write_text(vault / "b.md", "---\ntags: [y]\n---\n");
  std::filesystem::remove(vault / "a.md");
  const Json rebuilt = ok("rebuild_index");
  EXPECT_EQ(dump_compact(ok("get_note_list")), dump_compact(lean(rebuilt)));
  EXPECT_EQ(expand_preserialized_json(ok("get_note_list")),
            Json::parse(dump_compact(lean(rebuilt))));
}

TEST(NoteListTextTest, AnEmptyIndexIsAnEmptyArray) {
  const auto text = note_list_text(NoteMap{});
  EXPECT_EQ(std::string(text.begin(), text.end()), "[]");
}

}  // namespace
}  // namespace ondrix::vault
