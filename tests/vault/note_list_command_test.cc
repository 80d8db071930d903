/*
 * Checks the compact note list against the full index: full records are cut down to the listed
 * fields, compact rows are expanded back to the same shape, and the two results must be equal
 * JSON. The fixture tests send commands through a dispatcher, where a vault has to be opened
 * before the list has rows. The text tests build a NoteMap by hand and call the writer directly,
 * so they can pin the exact bytes.
 */
#include "vault/note_list_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dispatcher.h"
#include "test_support.h"
#include "vault/note_parser.h"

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

// The records a compact list stands for, read by the names in "fields" as the
// page reads them: the same shape as lean().
Json expanded(const Json& list) {
  const Json& fields = list["fields"];
  // Columns are looked up by name, so a change in their order needs no change here. An unknown
  // name records a failure and falls back to column 0, because a lambda that returns a value
  // cannot use gtest's fatal macros.
  auto at = [&](const char* name) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == name) return i;
    ADD_FAILURE() << "no field " << name;
    return size_t{0};
  };
  // A row stops after its last item that is not empty, so a missing column reads as null:
  // [0,"a.md",7] has nothing at 3, 4 and 5, and its title, tags and aliases come out as null.
  auto item = [](const Json& row, size_t i) { return i < row.size() ? row[i] : Json(); };
  Json out = Json::array();
  for (const auto& row : list["notes"]) {
    const std::string folder = list["folders"][row[at("folder")].get<size_t>()];
    const std::string name = row[at("name")];
    // Notes at the root have the folder "", and joining it with a slash would give "/a.md".
    const std::string path = folder.empty() ? name : folder + "/" + name;
    Json tags = Json::array();
    for (const auto& i : item(row, at("tags"))) tags.push_back(list["tags"][i.get<size_t>()]);
    const Json title = item(row, at("title"));
    const Json aliases = item(row, at("aliases"));
    out.push_back(Json{{"path", path},
                       {"title", title.is_null() ? Json(note_title(path)) : title},
                       {"aliases", aliases.is_null() ? Json::array() : aliases},
                       {"tags", tags},
                       {"mtime", row[at("mtime")]}});
  }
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
  // Two empty lists would also compare equal below, so the count comes first.
  ASSERT_EQ(full.size(), 4u);
  const Json list = expand_preserialized_json(ok("get_note_list"));
  EXPECT_EQ(expanded(list), lean(full));
  EXPECT_EQ(dump_compact(list).find("headings"), std::string::npos);
  EXPECT_EQ(expanded(list)[0]["aliases"], Json::parse(R"(["Roadmap","say \"hi\""])"));
}

TEST(NoteListTextTest, WritesFoldersAndTagsOnceAndLeavesOutEmptyItemsAtTheEnd) {
  auto note = [](std::string path, std::string title, std::vector<std::string> tags, std::vector<std::string> aliases) {
    NoteIndex n;
    n.path = std::move(path);
    n.title = std::move(title);
    n.tags = std::move(tags);
    n.aliases = std::move(aliases);
    n.mtime = 7;
    return n;
  };
  NoteMap notes;
  for (auto n : {note("a.md", "a", {}, {}), note("d/b.md", "b", {"x", "标签"}, {}), note("d/c.md", "Own \"C\"", {}, {}),
                 note("d/e/f.md", "f", {"标签"}, {"F"}), note("d/g.md", "g", {}, {"G"}), note("h", "h", {}, {})})
    notes.emplace(n.path, n);
  // In the expected text "d/b.md" becomes [1,"b.md",7,null,[0,1]]: folder 1 is "d", null stands
  // for a title equal to the file stem, and 0 and 1 point at "x" and "标签". The row of "d/g.md"
  // keeps null and [] because its aliases come after them.
  const auto text = note_list_text(notes);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            R"({"fields":["folder","name","mtime","title","tags","aliases"],"folders":["","d","d/e"],)"
            R"("tags":["x","标签"],"notes":[[0,"a.md",7],[1,"b.md",7,null,[0,1]],[1,"c.md",7,"Own \"C\""],)"
            R"([2,"f.md",7,null,[1],["F"]],[1,"g.md",7,null,[],["G"]],[0,"h",7]]})");
}

// The list is made once per version of the index and kept: every change
// (a watcher batch, a rebuild) shows in the next one.
TEST_F(NoteListTest, FollowsTheIndexThroughWatcherBatchesAndRebuilds) {
  auto list = [&] { return expanded(expand_preserialized_json(ok("get_note_list"))); };
  write_text(vault / "a.md", "#x\n");
  ok("open_vault", {{"path", vault.path().string()}});
  EXPECT_EQ(list(), lean(ok("get_all_notes")));

  write_text(vault / "c.md", "#z\n");
  Json now = list();
  // The watcher reports the new file in its own time, so this polls for up to 200 * 25 ms = 5 s
  // and stops once two notes show.
  for (int i = 0; i < 200 && now.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    now = list();
  }
  EXPECT_EQ(now, lean(ok("get_all_notes")));
  ASSERT_EQ(now.size(), 2u);

  write_text(vault / "b.md", "---\ntags: [y]\n---\n");
  std::filesystem::remove(vault / "a.md");
  const Json rebuilt = ok("rebuild_index");
  EXPECT_EQ(expanded(expand_preserialized_json(ok("get_note_list"))), lean(rebuilt));
}

TEST(NoteListTextTest, AnEmptyIndexHasNoRows) {
  const Json list = Json::parse(note_list_text(NoteMap{}));
  EXPECT_EQ(list["notes"], Json::array());
  EXPECT_EQ(list["folders"], Json::array());
}

}  // namespace
}  // namespace ondrix::vault
