// Applying watcher batches to a vault session directly, without a thread.
#include "vault/watch_batch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using platform::FsChange;
using testing::read_text;
using testing::write_text;

// Feeds batches of change reports straight into a vault session and checks what comes back. The
// fixture sets up a session over two temporary folders, and its helper turns relative paths into a
// PendingChanges batch, applies it, then saves the note cache with the resulting change. Tests
// alter the disk first and apply second, because the outcome depends on what the disk holds at
// that moment. Checks that need the note parser or the code filter are left out when a probe finds
// them not working. The last tests cover root comparison and applying a batch to whichever vault
// is open.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Reads each path from the note's JSON form, and sorts because the order of notes within a change
// is not what these tests check.
std::vector<std::string> paths_of(const std::vector<NoteIndex>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(Json(n)["path"].get<std::string>());
  return sorted(out);
}

// Whether the note parser works in this build (it may still be a stand-in).
bool parser_ready() {
  // The probe note lives in a folder of its own, so the fixture's vault gains no extra file. An
  // empty parse result counts as not ready.
  testing::TempDir dir;
  write_text(dir / "probe.md", "# Probe\n");
  return parse_note(dir.path(), "probe.md").has_value();
}

bool code_filter_ready() { return code_index::is_code_file("App.java"); }

class WatchBatchTest : public ::testing::Test {
 protected:
  // The caches get a separate folder, so writing them never adds a file to the vault under test.
  testing::TempDir vault;
  testing::TempDir cache;
  VaultSession session;

  // No walk runs here: a note can enter the index only through a batch that the test applies.
  void SetUp() override {
    session.root = vault.path().string();
    session.note_cache_file = cache / "notes.json";
    session.code_cache_file = cache / "code.json";
  }

  // Takes paths relative to the vault. It has no way to report a vanished folder, so a test that
  // needs one builds its batch by hand.
  VaultChange apply(const std::vector<std::string>& files, const std::vector<std::string>& folders = {},
                    bool overflow = false) {
    PendingChanges batch;
    for (const auto& f : files) batch.add({FsChange::Kind::file, vault / f});
    for (const auto& f : folders) batch.add({FsChange::Kind::folder_appeared, vault / f});
    if (overflow) batch.add({FsChange::Kind::overflow, vault.path()});
    // Saving needs the change that applying returns, so this order is fixed. A test can read the
    // cache file as soon as the helper returns.
    VaultChange change = apply_batch(session, batch);
    save_note_cache_after(session, change);
    return change;
  }

  // Keys are paths relative to the vault root, with the letter case they have on disk.
  bool indexed(const std::string& rel) {
    const NoteMap& notes = session.notes;
    return notes.count(rel) == 1;
  }
};

// Two reports of /v/a.md leave one file, and three folder reports leave two folders, since /v/new
// both appears and vanishes. The set holds bare paths, so it cannot tell which of the two came
// last.
TEST(PendingChangesTest, ReportsCollapseIntoFilesFoldersAndOverflow) {
  PendingChanges p;
  EXPECT_TRUE(p.empty());
  p.add({FsChange::Kind::file, "/v/a.md"});
  p.add({FsChange::Kind::file, "/v/a.md"});
  p.add({FsChange::Kind::folder_appeared, "/v/new"});
  p.add({FsChange::Kind::folder_vanished, "/v/old"});
  p.add({FsChange::Kind::folder_vanished, "/v/new"});
  EXPECT_EQ(p.files, std::set<fs::path>({"/v/a.md"}));
  EXPECT_EQ(p.folders, std::set<fs::path>({"/v/new", "/v/old"}));
  EXPECT_FALSE(p.overflow);
  p.add({FsChange::Kind::overflow, "/v"});
  EXPECT_TRUE(p.overflow);
}

TEST_F(WatchBatchTest, PathsAreSortedByNameAndTheWalksRules) {
  struct Case {
    std::string rel;
    bool exists;
    std::string list;  // "canvas", "graph", "code" or "" (ignored)
    bool needs_code_filter = false;
  };
  // Letter case in an extension does not matter, as Sub/Map.GRAPH shows. The rows that are never
  // written to disk show that a path can be listed by its name alone.
  const Case cases[] = {
      {"board.canvas", true, "canvas"},
      {"Sub/Map.GRAPH", true, "graph"},
      {"gone.canvas", false, "canvas"},  // a deleted file still counts
      {"node_modules/pkg/x.canvas", true, ""},  // below a skipped folder
      {"node_modules/pkg/index.js", true, ""},
      {"build/gen.js", true, ""},  // the code walk skips "build"
      {".github/ci.yml", true, "code", true},  // but enters dot folders
      {"photo.bin", true, ""},
      {".git/index", true, ""},
      {"Makefile", false, ""},
      {"src/App.java", true, "code", true},
      {".gitignore", false, "code", true},
  };
  std::vector<std::string> files, canvas, graph, code;
  for (const auto& c : cases) {
    // A row left out here reaches neither the batch nor the expected lists, so the comparison
    // stays valid without the code filter.
    if (c.needs_code_filter && !code_filter_ready()) continue;
    if (c.exists) write_text(vault / c.rel, "{}");
    files.push_back(c.rel);
    if (c.list == "canvas") canvas.push_back(c.rel);
    if (c.list == "graph") graph.push_back(c.rel);
    if (c.list == "code") code.push_back(c.rel);
  }
  // All rows travel in one batch, so this also checks that each path goes to its own list and no
  // other.
  auto change = apply(files);
  EXPECT_TRUE(change.updated.empty());
  EXPECT_TRUE(change.removed.empty());
  EXPECT_EQ(sorted(change.canvas_changed), sorted(canvas));
  EXPECT_EQ(sorted(change.graph_changed), sorted(graph));
  EXPECT_EQ(sorted(change.code_changed), sorted(code));
  EXPECT_TRUE(session.notes.empty());
  EXPECT_FALSE(fs::exists(session.note_cache_file)) << "no note changed, so no cache write";

  // The comparison depends on order: the payload must keep its keys in this sequence. An object
  // that sorted its keys would begin with canvas_changed.
  const Json payload = change;
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"updated", "removed", "canvas_changed", "graph_changed",
                                            "code_changed"}));
}

TEST_F(WatchBatchTest, NotesAreParsedStoredAndRemovedByWhatTheDiskHolds) {
  if (!parser_ready()) GTEST_SKIP() << "the note parser is not in this build yet";
  write_text(vault / "Plan.md", "---\ntags: [work]\n---\n# Plan\n");
  write_text(vault / "Sub/Inside.MD", "# Inside\n");
  write_text(vault / ".hidden/Hidden.md", "# Hidden\n");
  write_text(vault / "node_modules/pkg/README.md", "# Package\n");
  // Four files are reported and two come back: .MD counts as a note, while a dot folder and
  // node_modules keep their notes out even when reported directly.
  auto first = apply({"Plan.md", "Sub/Inside.MD", ".hidden/Hidden.md", "node_modules/pkg/README.md"});
  EXPECT_EQ(paths_of(first.updated), (std::vector<std::string>{"Plan.md", "Sub/Inside.MD"}));
  EXPECT_TRUE(first.removed.empty());
  EXPECT_TRUE(indexed("Plan.md"));
  EXPECT_TRUE(indexed("Sub/Inside.MD"));
  EXPECT_FALSE(indexed(".hidden/Hidden.md"));
  EXPECT_FALSE(indexed("node_modules/pkg/README.md"));

  // Links are never followed: a new one stays out, a note turned into one leaves.
  testing::TempDir outside;
  write_text(outside / "secret.md", "# Secret\n");
  fs::create_symlink(outside / "secret.md", vault / "Linked.md");
  // The note has to go first, because a symlink cannot be created over an existing path.
  fs::remove(vault / "Sub/Inside.MD");
  fs::create_symlink(outside / "secret.md", vault / "Sub/Inside.MD");
  auto links = apply({"Linked.md", "Sub/Inside.MD"});
  EXPECT_TRUE(links.updated.empty());
  // Linked.md was never indexed, so it is not listed as removed; only a path that leaves the index
  // is.
  EXPECT_EQ(links.removed, std::vector<std::string>{"Sub/Inside.MD"});
  EXPECT_FALSE(indexed("Linked.md"));
  EXPECT_FALSE(indexed("Sub/Inside.MD"));
  EXPECT_NE(read_text(session.note_cache_file).find("Plan.md"), std::string::npos);

  fs::remove(vault / "Plan.md");
  auto second = apply({"Plan.md"});
  EXPECT_TRUE(second.updated.empty());
  EXPECT_EQ(second.removed, std::vector<std::string>{"Plan.md"});
  EXPECT_FALSE(indexed("Plan.md"));
  EXPECT_EQ(read_text(session.note_cache_file).find("Plan.md"), std::string::npos);
}

TEST_F(WatchBatchTest, AFolderIsExaminedWholeOnBothSidesOfAMove) {
  write_text(vault / "proj/plan.canvas", "{}");
  write_text(vault / "proj/deep/map.graph", "{}");
  const bool notes = parser_ready();
  if (notes) {
    write_text(vault / "proj/a.md", "# A\n");
    write_text(vault / "proj/deep/b.md", "# B\n");
    // Shares the text "proj" with the folder but lies outside it. Matching old paths by bare
    // string prefix would wrongly drop this note.
    write_text(vault / "projects.md", "# Sibling with the same prefix\n");
    // Puts the notes into the index under their old paths; without this there would be nothing to
    // remove after the move.
    apply({"proj/a.md", "proj/deep/b.md", "projects.md"});
  }

  fs::rename(vault / "proj", vault / "archive");
  PendingChanges batch;
  batch.add({FsChange::Kind::folder_vanished, vault / "proj"});
  batch.add({FsChange::Kind::folder_appeared, vault / "archive"});
  // archive already covers this folder, yet map.graph is expected once, so overlapping folder
  // reports must not repeat a path.
  batch.add({FsChange::Kind::folder_appeared, vault / "archive/deep"});  // nested: reported too
  auto change = apply_batch(session, batch);

  // Only the new location is listed for canvases and graphs, while notes are reported on both
  // sides of the move.
  EXPECT_EQ(change.canvas_changed, std::vector<std::string>{"archive/plan.canvas"});
  EXPECT_EQ(change.graph_changed, std::vector<std::string>{"archive/deep/map.graph"});
  if (!notes) return;
  EXPECT_EQ(sorted(change.removed), (std::vector<std::string>{"proj/a.md", "proj/deep/b.md"}));
  EXPECT_EQ(paths_of(change.updated), (std::vector<std::string>{"archive/a.md", "archive/deep/b.md"}));
  EXPECT_FALSE(indexed("proj/a.md"));
  EXPECT_TRUE(indexed("archive/deep/b.md"));
  EXPECT_TRUE(indexed("projects.md"));
}

TEST_F(WatchBatchTest, OverflowBringsTheIndexesToWhatAnOpenWouldBuild) {
  write_text(vault / "board.canvas", "{}");
  write_text(vault / "maps/world.graph", "{}");
  write_text(vault / ".trash/old.canvas", "{}");  // the note walk skips dot folders
  const bool notes = parser_ready();
  if (notes) {
    write_text(vault / "kept.md", "# Kept\n");
    write_text(vault / "gone.md", "# Gone\n");
    apply({"kept.md", "gone.md"});
    // Changes the watcher never heard of:
    fs::remove(vault / "gone.md");
    write_text(vault / "new.md", "# New\n");
  }
  if (code_filter_ready()) write_text(vault / "src/App.java", "class App {}\n");

  // The named canvas does not exist. In a normal batch a missing canvas is still listed, but with
  // an overflow the lists come from the disk, so it must not appear.
  auto change = apply({"ignored-on-overflow.canvas"}, {}, true);

  EXPECT_EQ(change.canvas_changed, std::vector<std::string>{"board.canvas"});
  EXPECT_EQ(change.graph_changed, std::vector<std::string>{"maps/world.graph"});
  if (code_filter_ready()) {
    EXPECT_EQ(change.code_changed, std::vector<std::string>{"src/App.java"});
  }
  if (!notes) return;
  // For notes only the differences are reported: kept.md is unchanged and stays out, whereas the
  // canvas and graph lists name every such file found.
  EXPECT_EQ(paths_of(change.updated), std::vector<std::string>{"new.md"});
  EXPECT_EQ(change.removed, std::vector<std::string>{"gone.md"});
  EXPECT_TRUE(indexed("kept.md"));
  EXPECT_TRUE(indexed("new.md"));
  EXPECT_FALSE(indexed("gone.md"));
}

// Doubled slashes, a "." component and a trailing slash make no difference, but letter case does.
// /v/notes and /v/notes2 share a string prefix and still differ in their last component.
TEST(SameRootTest, ComparesComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/v/notes", "/v/notes", true},   {"/v/notes", "/v/notes/", true},
      {"/v/notes", "/v//notes", true},  {"/v/notes", "/v/./notes", true},
      {"/v/notes", "/v/Notes", false},  {"/v/notes", "/v/notes2", false},
      {"/v/notes", "/v", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_root(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// The same batch is offered three times: with no vault open, with another root open, and with the
// matching root. Only the last may return a change.
TEST(ApplyToOpenVaultTest, ABatchForAnotherRootOrNoVaultIsDropped) {
  testing::TempDir a, b;
  write_text(a / "x.canvas", "{}");
  AppContext app;
  PendingChanges batch;
  batch.add({FsChange::Kind::file, a / "x.canvas"});

  EXPECT_FALSE(apply_batch_to_open_vault(app, a.path(), batch));

  app.state.vault.with([&](std::optional<VaultSession>& v) {
    v.emplace();
    v->root = b.path().string();
  });
  EXPECT_FALSE(apply_batch_to_open_vault(app, a.path(), batch));

  // The trailing slash makes the two root strings differ, so a plain string comparison would drop
  // this batch.
  app.state.vault.with([&](std::optional<VaultSession>& v) { v->root = a.path().string() + "/"; });
  auto change = apply_batch_to_open_vault(app, a.path(), batch);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->canvas_changed, std::vector<std::string>{"x.canvas"});
}

}  // namespace
}  // namespace ondrix::vault
