// The one walk that serves both indexes lists what each walk of its own
// lists, on a tree where the two disagree about which folders to enter.
#include "vault/vault_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "code_index/code_files.h"
#include "code_index/walk.h"
#include "test_support.h"
#include "vault/note_index.h"

namespace ondrix::vault {
namespace {

using testing::write_text;

using CodeRow = std::tuple<std::string, std::string, bool, uint64_t, uint64_t>;

std::vector<CodeRow> rows(const std::vector<code_index::WalkedFile>& files) {
  std::vector<CodeRow> out;
  for (const auto& f : files)
    out.emplace_back(f.rel, f.raw_rel, f.meta.has_value(), f.meta ? f.meta->mtime : 0, f.meta ? f.meta->size : 0);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VaultWalkTest, ListsWhatTheNoteAndCodeWalksListApart) {
  testing::TempDir root;
  for (const char* rel : {"a.md", "src/x.cc", "src/y.png", "Notes/deep/n.MD", ".obsidian/app.json", ".obsidian/o.md",
                          ".obsidian/sub/s.md", ".obsidian/build/z.json", "build/b.md", "build/sub/c.md",
                          "build/.hidden/h.md", "node_modules/m.js", "node_modules/m.md", ".git/HEAD",
                          "sub/target/t.md", "sub/.cache/k.md", "\xff bad.md"})
    write_text(root / rel, "# x\n");
  std::filesystem::create_symlink("a.md", root / "link.md");
  std::filesystem::create_directory_symlink("src", root / "src-link");
  // A time within the second, which the code index keeps to the millisecond.
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "src/x.cc").c_str(), times, 0), 0);

  for (bool with_info : {false, true}) {
    std::vector<std::string> notes;
    std::vector<code_index::WalkedFile> code;
    // Metadata left to the visitor: read by name from the kept folder once
    // the walk is over.
    std::vector<std::tuple<size_t, platform::KeptFolder, std::string>> left;
    ASSERT_TRUE(walk_vault(
        root.path(), with_info,
        [&](const platform::WalkEntry& e, std::string key, std::optional<platform::FileInfo> info,
            NoteSource source) {
          // Read when asked for; otherwise left to the reading of the note.
          EXPECT_EQ(info.has_value(), with_info) << key;
          EXPECT_EQ(source.folder != nullptr, !with_info) << key;
          EXPECT_EQ(source.code_slot != kNoCodeSlot,
                    !with_info && !(key.starts_with("build/") || key.starts_with("sub/target/")))
              << key;
          if (source.code_slot != kNoCodeSlot) left.emplace_back(source.code_slot, source.folder, std::string(e.name));
          const auto again = platform::entry_info(e);
          if (info) {
            EXPECT_EQ(std::tie(info->size, info->mtime_seconds, info->mtime_nanos),
                      std::tie(again->size, again->mtime_seconds, again->mtime_nanos))
                << key;
          }
          notes.push_back(std::move(key));
        },
        &code));
    for (const auto& [slot, folder, name] : left) {
      EXPECT_FALSE(code[slot].meta.has_value());
      code[slot].meta = code_index::meta_of(*platform::entry_info_at(folder->get(), name.c_str()));
    }
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> scanned;
    for (const auto& [key, note] : scan_note_index(root.path())) scanned.push_back(key);
    EXPECT_EQ(notes, scanned);
    EXPECT_EQ(rows(code), rows(code_index::walk_code_files(root.path(), "")));
  }
  // Without a code list, folders only the code walk enters are not entered.
  std::vector<std::string> notes;
  ASSERT_TRUE(walk_vault(root.path(), false, [&](const platform::WalkEntry& e, std::string key, auto, auto) {
    EXPECT_FALSE(e.rel.starts_with(".obsidian"));
    notes.push_back(std::move(key));
  }));
  EXPECT_EQ(notes.size(), 6u);
  EXPECT_FALSE(walk_vault(root / "missing", false, [](const platform::WalkEntry&, std::string, auto, auto) {}));
}

}  // namespace
}  // namespace ondrix::vault
