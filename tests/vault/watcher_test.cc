// The vault watcher end to end: real folders, real inotify, real timing.
#include "build_paths.h"
#include "vault/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dispatcher.h"
#include "platform/fs_watch.h"
#include "test_support.h"
#include "vault/note_index.h"

// Exercises the watcher on temporary folders and checks what becomes visible: "vault-changed"
// events, the note and code indexes, the cache file, and the JSON lines of a child process. The
// fixture sends commands through a Dispatcher, while ChangeLog stores events under a lock and lets
// a test wait for one that matches. Where earlier events could satisfy a wait, a test records the
// log's size before its change and searches from that index. A separate group drives FsWatch
// alone, without a vault. Absence can only be shown by listening for a while, hence the fixed
// silent periods.
extern char** environ;

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FsChange;
using platform::FsWatch;
using testing::read_text;
using testing::write_text;

// Generous: a batch needs 200 ms of quiet, the machine may be busy.
constexpr auto kEventWait = 10s;
// How long to keep listening before concluding that no event comes.
constexpr auto kSilence = 800ms;

bool contains(const Json& list, const std::string& value) {
  return std::find(list.begin(), list.end(), Json(value)) != list.end();
}

// Counts instead of searching, so a note listed twice shows up as 2 and not just as present.
size_t count_paths(const Json& notes, const std::string& path) {
  return std::count_if(notes.begin(), notes.end(), [&](const Json& n) { return n["path"] == path; });
}

// When this is false, tests about notes skip themselves, and the folder rename test drops only its
// note checks.
bool parser_ready() {
  testing::TempDir dir;
  write_text(dir / "probe.md", "# Probe\n");
  return parse_note(dir.path(), "probe.md").has_value();
}

// Collects the payloads of "vault-changed" as they are emitted.
class ChangeLog {
 public:
  // The callback captures this object's address, so the log must stay where it was built for as
  // long as the subscription lives. It may run on another thread, which is why each access to the
  // events takes the mutex.
  explicit ChangeLog(EventBus& bus)
      : subscription_(bus.subscribe([this](const Event& e) {
          if (e.name != "vault-changed") return;
          std::lock_guard g(mutex_);
          events_.push_back(e.payload);
          arrived_.notify_all();
        })) {}

  // The result serves as a starting index for wait_for: events that arrive later have this index
  // or a higher one.
  size_t size() {
    std::lock_guard g(mutex_);
    return events_.size();
  }
  // Returns a copy, so a caller can loop over the events without holding the lock while new ones
  // arrive.
  std::vector<Json> all() {
    std::lock_guard g(mutex_);
    return events_;
  }
  // The first event at index `from` or later that satisfies `match`.
  std::optional<Json> wait_for(size_t from, const std::function<bool(const Json&)>& match,
                               std::chrono::milliseconds within = kEventWait) {
    std::unique_lock l(mutex_);
    std::optional<Json> found;
    // The condition is tested before the first wait, so an event that has already arrived is found
    // at once. It runs with the mutex held, so `match` must not call back into this log or it
    // would deadlock.
    arrived_.wait_for(l, within, [&] {
      // Each wake-up scans again from `from`, so `match` can see the same event several times. One
      // that keeps state must tolerate repeats.
      for (size_t i = from; i < events_.size(); ++i)
        if (match(events_[i])) return found = events_[i], true;
      return false;
    });
    // Still empty when the time ran out without a match.
    return found;
  }
  std::optional<Json> next(size_t from) {
    return wait_for(from, [](const Json&) { return true; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> events_;
  // Declared last so that the mutex, the condition and the list exist before the callback can
  // first run. It is also the first member to be destroyed.
  EventBus::Subscription subscription_;
};

// The first four lists hold plain path strings, but "updated" holds note objects and has to be
// searched by their "path". The event is const, so all five keys must be present already.
bool mentions(const Json& event, const std::string& rel) {
  for (const char* list : {"removed", "canvas_changed", "graph_changed", "code_changed"})
    if (contains(event[list], rel)) return true;
  return count_paths(event["updated"], rel) > 0;
}

class WatcherTest : public ::testing::Test {
 protected:
  // Member order matters: the isolated configuration is in place before the application is built,
  // and the dispatcher and the log, which refer to the application, are destroyed before it.
  testing::IsolatedConfig config;
  testing::TempDir vaults;
  AppContext app;
  Dispatcher d{app};
  ChangeLog log{app.events};

  // The watcher must stop before the application's event bus goes away.
  void TearDown() override { d.call("close_vault"); }

  fs::path open(const std::string& name) {
    auto root = vaults / name;
    // Does nothing when the folder exists, so a test can fill a vault before opening it.
    fs::create_directories(root);
    auto r = d.call("open_vault", {{"path", root.string()}});
    // An EXPECT is used because the ASSERT macros cannot appear in a function that returns a
    // value.
    EXPECT_TRUE(r.ok) << r.value;
    return root;
  }

  // Builds the JSON while the vault is held, so the watcher cannot change the notes halfway. With
  // no vault open the result is an empty array, not null.
  Json notes_in_index() {
    return app.state.vault.with([](std::optional<VaultSession>& v) {
      Json out = Json::array();
      if (v) out = notes_json(v->notes);
      return out;
    });
  }
};

TEST_F(WatcherTest, EachKindOfChangeLandsInItsList) {
  auto root = open("v");
  struct Case {
    std::string rel;
    std::string list;  // where the path must appear; "" for an event with five empty lists
    bool needs_code_filter = false;
  };
  const Case cases[] = {
      {"board.canvas", "canvas_changed"},
      {"maps/World.Graph", "graph_changed"},
      {"photo.bin", ""},
      {"src/App.java", "code_changed", true},
  };
  // Folders first, so each case below is one file write.
  fs::create_directories(root / "maps");
  fs::create_directories(root / "src");
  // Lets the batch caused by the new folders pass first. Otherwise its event could arrive after
  // `before` is taken and be mistaken for the first case's event.
  std::this_thread::sleep_for(500ms);
  for (const auto& c : cases) {
    if (c.needs_code_filter && !code_index::is_code_file("App.java")) continue;
    // Taken before the write, so an event that arrives very quickly is still counted as new.
    const size_t before = log.size();
    write_text(root / c.rel, "{}");
    auto event = log.wait_for(before, [](const Json&) { return true; });
    ASSERT_TRUE(event) << "no event for " << c.rel;
    for (const char* list : {"updated", "removed", "canvas_changed", "graph_changed", "code_changed"}) {
      // All five lists are compared whole, so a path in the wrong list fails the test, and so does
      // an extra path in the right one.
      const Json expected = c.list == list ? Json::array({c.rel}) : Json::array();
      EXPECT_EQ((*event)[list], expected) << c.rel << " in " << list;
    }
  }
  EXPECT_EQ(notes_in_index(), Json::array()) << "no note was touched";
}

// What the page sees of both indexes: the note list, a note search, and the
// code index's files (through a text search) and symbols.
Json index_answers(Dispatcher& d) {
  Json out = Json::object();
  // The limits of 1000 lie far above the number of matches the test files can give, so no answer
  // depends on which hits were cut off.
  const std::pair<const char*, Json> calls[] = {
      {"get_all_notes", Json::object()},
      {"search_content", {{"query", "needle"}}},
      {"code_text_search", {{"query", "needle"}, {"maxResults", 1000}}},
      {"code_symbol_search", {{"query", "needle"}, {"limit", 1000}}},
  };
  for (const auto& [command, args] : calls) {
    auto reply = d.call(command, args);
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value;
    Json value = reply.value;
    // Sorting by serialized text gives arrays of any element shape a fixed order, so two answers
    // with the same content compare equal.
    if (value.is_array())  // order within one answer is not what is compared
      std::sort(value.begin(), value.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    out[command] = std::move(value);
  }
  return out;
}

TEST_F(WatcherTest, BothIndexesFollowTheWalksRulesAndEqualAFreshOpen) {
  auto root = vaults / "v";
  auto outside = vaults / "outside";
  write_text(outside / "secret.md", "# Secret\n\nneedle from outside\n");
  write_text(outside / "secret.js", "function needleOutside() {}\n");
  write_text(root / "Keep.md", "# Keep\n\nneedle kept\n");
  write_text(root / "Swapped.md", "# Swapped\n\nneedle before the swap\n");
  write_text(root / "src/app.js", "function needleApp() {}\n");
  // Created before the vault opens, to cover skipped folders that exist at open as well as those
  // that appear later.
  fs::create_directories(root / "node_modules/old");
  fs::create_directories(root / ".git");
  open("v");

  // Links, a dependency install, dot folders and build folders, all while open.
  fs::create_symlink(outside / "secret.md", root / "Linked.md");
  fs::create_symlink(outside / "secret.js", root / "src/linked.js");
  // From here on the path exists but is a link. The note indexed at open has to leave, and the
  // link's target must not take its place.
  fs::remove(root / "Swapped.md");
  fs::create_symlink(outside / "secret.md", root / "Swapped.md");
  for (int i = 0; i < 20; ++i) {
    const auto pkg = root / "node_modules" / ("pkg" + std::to_string(i));
    write_text(pkg / "README.md", "# Package\n\nneedle in a dependency\n");
    write_text(pkg / "index.js", "function needlePackage" + std::to_string(i) + "() {}\n");
  }
  write_text(root / "node_modules/old/README.md", "# Old\n\nneedle\n");  // a folder there at open
  write_text(root / ".git/notes.md", "needle\n");
  write_text(root / ".hidden/Note.md", "# Hidden\n\nneedle hidden\n");
  write_text(root / ".github/ci.yml", "needle: true\n");  // a dot folder the code walk enters
  write_text(root / "build/Plan.md", "# Plan\n\nneedle in build\n");  // a note, not a code file
  write_text(root / "build/gen.js", "function needleGenerated() {}\n");
  write_text(root / "New.md", "# New\n\nneedle new\n");
  write_text(root / "src/more.js", "function needleMore() {}\n");
  // Written last as a marker: once its event has arrived, the test takes the earlier writes as
  // handled and queries the indexes.
  write_text(root / "done.canvas", "{}");
  ASSERT_TRUE(log.wait_for(0, [](const Json& e) { return contains(e["canvas_changed"], "done.canvas"); }));

  const Json watched = index_answers(d);
  const std::string text = watched.dump();
  // Each string stands for one rule, such as links, dependencies, .git or build output. Searching
  // the dump of all four answers catches a leak in any of them.
  for (const char* leak : {"from outside", "needleOutside", "needlePackage", "node_modules", "Linked.md",
                           "linked.js", ".git/", "gen.js"})
    EXPECT_EQ(text.find(leak), std::string::npos) << leak << " reached an index: " << text;
  const Json& notes = watched["get_all_notes"];
  EXPECT_EQ(count_paths(notes, "Swapped.md"), 0u) << "a note replaced by a link leaves";
  EXPECT_EQ(count_paths(notes, ".hidden/Note.md"), 0u) << "the note walk skips dot folders";
  EXPECT_EQ(count_paths(notes, "build/Plan.md") + count_paths(notes, "New.md"), 2u);
  EXPECT_NE(text.find(".github/ci.yml"), std::string::npos) << "the code walk enters dot folders";

  // Folders neither walk enters are not watched at all: no event comes.
  const size_t before = log.size();
  write_text(root / "node_modules/pkg0/later.md", "needle\n");
  write_text(root / ".git/index", "x");
  // The silence of 800 ms is well above the 200 ms of quiet a batch needs, so an event for these
  // writes would have had time to arrive.
  std::this_thread::sleep_for(kSilence);
  EXPECT_EQ(log.size(), before);

  // Closing and opening again builds both indexes anew from the same disk state. Equal answers
  // mean that the step-by-step updates ended where a full walk does.
  ASSERT_TRUE(d.call("close_vault").ok);
  open("v");
  EXPECT_EQ(watched, index_answers(d));
}

TEST_F(WatcherTest, ThreeQuickSavesGiveOneEventHoldingTheNoteOnce) {
  if (!parser_ready()) GTEST_SKIP() << "the note parser is not in this build yet";
  auto root = open("v");
  for (int i = 0; i < 3; ++i) {
    write_text(root / "Daily.md", "# Daily\n\nsave " + std::to_string(i) + "\n");
    // The 30 ms pauses are shorter than the 200 ms of quiet that ends a batch, so the three saves,
    // about 60 ms from first to last, should share one batch.
    std::this_thread::sleep_for(30ms);
  }
  auto event = log.wait_for(0, [](const Json& e) { return count_paths(e["updated"], "Daily.md") > 0; });
  ASSERT_TRUE(event);
  EXPECT_EQ(count_paths((*event)["updated"], "Daily.md"), 1u);
  // The first event alone proves little, since a second one for the same note could still follow;
  // the count below is taken only after this wait.
  std::this_thread::sleep_for(kSilence);
  size_t mentioning = 0;
  // Adds 1 for each event that names the note, however often it does so, which makes this a count
  // of events.
  for (const auto& e : log.all()) mentioning += mentions(e, "Daily.md");
  EXPECT_EQ(mentioning, 1u);
  EXPECT_EQ(count_paths(notes_in_index(), "Daily.md"), 1u);
}

TEST_F(WatcherTest, DeletingANoteRemovesItFromTheIndexAndTheCache) {
  if (!parser_ready()) GTEST_SKIP() << "the note parser is not in this build yet";
  auto root = vaults / "v";
  write_text(root / "Keep.md", "# Keep\n");
  write_text(root / "Old.md", "# Old\n");
  open("v");
  // Confirms that the note was indexed at open; otherwise its later absence would prove nothing.
  ASSERT_EQ(count_paths(notes_in_index(), "Old.md"), 1u);

  fs::remove(root / "Old.md");
  auto event = log.wait_for(0, [](const Json& e) { return contains(e["removed"], "Old.md"); });
  ASSERT_TRUE(event);
  EXPECT_EQ(count_paths(notes_in_index(), "Old.md"), 0u);
  EXPECT_EQ(count_paths(notes_in_index(), "Keep.md"), 1u);
  // The cache is rewritten right after the event.
  auto cache_file = app.state.vault.with([](std::optional<VaultSession>& v) { return v->note_cache_file; });
  std::string cache;
  // The event comes before the cache is written, so a single read could still find the old
  // content. The file is read every 20 ms until the name is gone or ten seconds have passed.
  for (auto until = std::chrono::steady_clock::now() + kEventWait; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    cache = read_text(cache_file);
    if (cache.find("Old.md") == std::string::npos) break;
  }
  EXPECT_EQ(cache.find("Old.md"), std::string::npos);
  // An empty file would lack Old.md too, so the remaining note is checked as well.
  EXPECT_NE(cache.find("Keep.md"), std::string::npos);
}

TEST_F(WatcherTest, RenamingAFolderMovesEverythingBelowIt) {
  auto root = vaults / "v";
  const bool notes = parser_ready();
  write_text(root / "proj/plan.canvas", "{}");
  write_text(root / "proj/deep/a.md", "# A\n");
  write_text(root / "proj/b.md", "# B\n");
  open("v");

  // A single rename moves the whole tree, so the files below get no change reports of their own.
  // Their new paths have to be found by looking inside the folder.
  fs::rename(root / "proj", root / "archive");
  auto event = log.wait_for(0, [](const Json& e) { return contains(e["canvas_changed"], "archive/plan.canvas"); });
  ASSERT_TRUE(event);
  if (notes) {
    // Both sides may arrive in one batch or two; gather what every event says.
    bool removed = false, updated = false;
    // The flags outlive a single event, so the two halves may come from different ones. Scanning
    // an event twice does no harm, because the flags can only go from false to true.
    auto all = log.wait_for(0, [&](const Json& e) {
      removed |= contains(e["removed"], "proj/deep/a.md");
      updated |= count_paths(e["updated"], "archive/deep/a.md") > 0;
      return removed && updated;
    });
    EXPECT_TRUE(all);
    auto index = notes_in_index();
    EXPECT_EQ(count_paths(index, "proj/deep/a.md") + count_paths(index, "proj/b.md"), 0u);
    EXPECT_EQ(count_paths(index, "archive/deep/a.md") + count_paths(index, "archive/b.md"), 2u);
  }

  // The moved folders are still watched under their new names.
  const size_t before = log.size();
  // Written two levels down, so it shows that nested folders keep a working watch after the move
  // and not only the renamed one.
  write_text(root / "archive/deep/later.canvas", "{}");
  EXPECT_TRUE(log.wait_for(before, [](const Json& e) { return contains(e["canvas_changed"], "archive/deep/later.canvas"); }));
}

TEST_F(WatcherTest, FoldersCreatedOrMovedInAreReportedAndWatched) {
  auto root = open("v");
  // Created and filled at once: the file may land before the folder's watch.
  fs::create_directories(root / "fresh/a/b");
  write_text(root / "fresh/a/b/one.canvas", "{}");
  EXPECT_TRUE(log.wait_for(0, [](const Json& e) { return contains(e["canvas_changed"], "fresh/a/b/one.canvas"); }));

  // A tree moved in from outside the vault.
  write_text(vaults / "outside/x/y/two.canvas", "{}");
  size_t before = log.size();
  // Both places lie in one temporary folder, so this is a plain rename. two.canvas existed before
  // the move and is never written inside the vault, so only a look into the new folder can find
  // it.
  fs::rename(vaults / "outside", root / "moved");
  EXPECT_TRUE(log.wait_for(before, [](const Json& e) { return contains(e["canvas_changed"], "moved/x/y/two.canvas"); }));

  before = log.size();
  write_text(root / "moved/x/y/three.graph", "{}");
  write_text(root / "fresh/a/b/four.graph", "{}");
  // Both paths must be in one event: the writes follow each other directly and are expected to
  // share a batch.
  EXPECT_TRUE(log.wait_for(before, [](const Json& e) {
    return contains(e["graph_changed"], "moved/x/y/three.graph") && contains(e["graph_changed"], "fresh/a/b/four.graph");
  }));
}

TEST_F(WatcherTest, NoEventsAfterCloseOrAfterAnotherVaultOpens) {
  auto a = open("A");
  ASSERT_TRUE(d.call("close_vault").ok);
  write_text(a / "after-close.canvas", "{}");
  std::this_thread::sleep_for(kSilence);
  // Checked before anything is opened again, so an event here could only come from the closed
  // vault.
  EXPECT_EQ(log.size(), 0u);

  open("A");
  // Opens B with A still open and no close_vault in between, so opening has to end the watch on A
  // by itself.
  auto b = open("B");
  write_text(a / "old-vault.canvas", "{}");
  write_text(b / "new-vault.canvas", "{}");
  EXPECT_TRUE(log.wait_for(0, [](const Json& e) { return contains(e["canvas_changed"], "new-vault.canvas"); }));
  // The event for B may arrive before a stray one for A, so the test listens a little longer
  // before it looks through all events.
  std::this_thread::sleep_for(kSilence);
  for (const auto& e : log.all()) {
    EXPECT_FALSE(mentions(e, "old-vault.canvas")) << e;
    EXPECT_FALSE(mentions(e, "after-close.canvas")) << e;
  }
}

TEST_F(WatcherTest, AnOverflowedQueueRewalksTheVault) {
  // This value stays if the system file cannot be opened. With 16384, the loop below creates 10192
  // files, giving 20384 events, which is more than the queue holds.
  size_t queue_limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  if (queue_limit > 100000) GTEST_SKIP() << "inotify queue too large to overflow quickly";
  auto root = vaults / "v";
  write_text(root / "untouched.canvas", "{}");
  // Made before opening, so the folder is already watched and each file created in it adds to the
  // queue.
  fs::create_directories(root / "bulk");
  open("v");

  {
    // Keep the watcher stuck in its first batch, waiting for the vault lock,
    // while far more changes arrive than the system queue holds.
    auto held = app.state.vault.lock();
    write_text(root / "trigger.canvas", "{}");
    // Long enough for the trigger's 200 ms of quiet to pass, so the watcher has begun its batch
    // and is blocked on the lock before the flood starts.
    std::this_thread::sleep_for(600ms);
    // Each new empty file is two events (created, closed after writing).
    for (size_t i = 0; i < queue_limit / 2 + 2000; ++i)
      std::ofstream(root / "bulk" / ("f" + std::to_string(i) + ".bin"));
  }
  // Only a re-walk reports a canvas that nothing touched.
  EXPECT_TRUE(log.wait_for(0, [](const Json& e) { return contains(e["canvas_changed"], "untouched.canvas"); }));

  // And the watcher carries on.
  const size_t before = log.size();
  write_text(root / "bulk/late.canvas", "{}");
  EXPECT_TRUE(log.wait_for(before, [](const Json& e) { return contains(e["canvas_changed"], "bulk/late.canvas"); }));
}

// --- the change watcher of the platform layer ------------------------------

std::vector<FsChange> collect(FsWatch& watch, std::chrono::milliseconds quiet = 300ms) {
  // Gathers changes until one wait of `quiet` length brings nothing. Empty waits before the first
  // change do not end it, so a slow start is tolerated, and the whole collection stops after about
  // ten seconds at the latest.
  std::vector<FsChange> all;
  const auto give_up = FsWatch::Clock::now() + kEventWait;
  while (FsWatch::Clock::now() < give_up) {
    // Takes a point in time and not a duration, so the deadline is worked out afresh on each
    // round.
    auto got = watch.wait_until(FsWatch::Clock::now() + quiet);
    if (got.empty() && !all.empty()) break;
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

bool has(const std::vector<FsChange>& changes, FsChange::Kind kind, const fs::path& path) {
  return std::any_of(changes.begin(), changes.end(),
                     [&](const FsChange& c) { return c.kind == kind && c.path == path; });
}

TEST(FsWatchTest, ReportsFilesAndFoldersByKind) {
  testing::TempDir dir;
  fs::create_directories(dir / "old/inner");
  // Watching starts with construction, so changes must be made after this line. The nested folder
  // already exists and has to be covered from the start.
  FsWatch watch(dir.path());

  write_text(dir / "old/inner/note.md", "x");
  fs::create_directory(dir / "new");
  // Also gives the watch the chance to take in the new folder, which has to happen before a file
  // written inside it can be reported.
  auto first = collect(watch);
  EXPECT_TRUE(has(first, FsChange::Kind::file, dir / "old/inner/note.md"));
  EXPECT_TRUE(has(first, FsChange::Kind::folder_appeared, dir / "new"));

  write_text(dir / "new/inside.txt", "x");  // the new folder is watched
  // Deletes the contents before the folder itself, so further reports may come along. The checks
  // ask only whether the expected ones are present.
  fs::remove_all(dir / "old");
  auto second = collect(watch);
  EXPECT_TRUE(has(second, FsChange::Kind::file, dir / "new/inside.txt"));
  EXPECT_TRUE(has(second, FsChange::Kind::folder_vanished, dir / "old"));
}

TEST(FsWatchTest, ReportsAnOverflowWhenNotReadInTime) {
  size_t queue_limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  if (queue_limit > 100000) GTEST_SKIP() << "inotify queue too large to overflow quickly";
  testing::TempDir dir;
  FsWatch watch(dir.path());
  // Nothing calls wait_until while this loop runs, so the events pile up in the system queue until
  // it overflows.
  for (size_t i = 0; i < queue_limit / 2 + 2000; ++i) std::ofstream(dir / ("f" + std::to_string(i)));
  bool overflow = false;
  // An overflow names no single file; its path is the watched root.
  for (auto& c : collect(watch)) overflow |= c.kind == FsChange::Kind::overflow && c.path == dir.path();
  EXPECT_TRUE(overflow);

  write_text(dir / "after.txt", "x");
  EXPECT_TRUE(has(collect(watch), FsChange::Kind::file, dir / "after.txt"));
}

TEST(FsWatchTest, AFolderThatCannotBeWatchedGivesTheSystemText) {
  testing::TempDir dir;
  // A try block is used because the message itself is checked, which EXPECT_THROW cannot do.
  // Without the explicit failure, a constructor that succeeded would pass unnoticed.
  try {
    FsWatch watch(dir / "missing");
    ADD_FAILURE() << "watching a missing folder succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  AppContext app;
  // The error must come out of the call itself, so whoever starts a watcher learns of the failure
  // at once.
  EXPECT_THROW(start_watcher(dir / "missing", app), std::runtime_error);
}

// --- through the real binary -------------------------------------------------

// `ondrix stdio` as a child process with pipes on both ends.
class StdioChild {
 public:
  // The argument and environment arrays are finished before the fork. In a process with several
  // threads, the child may make only async-signal-safe calls until execve, which rules out
  // allocating memory there.
  explicit StdioChild(const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      // The inherited values are dropped so that the ones added below are the only entries with
      // these names. The session bus address gets no replacement, so the child starts without one.
      if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("XDG_CONFIG_HOME=") ||
          v.starts_with("XDG_DATA_HOME=") || v.starts_with("HOME="))
        continue;
      env.emplace_back(v);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, so that vector must not change from here
    // until execve.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ONDRIX_BIN), const_cast<char*>("stdio"), nullptr};

    int to_child[2], from_child[2];
    // Close-on-exec removes the original pipe ends from the child, while the copies made by dup2
    // stay open. If the child kept the writing end of its own input, it would never see that input
    // end.
    EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::execve(ONDRIX_BIN, argv, envp.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~StdioChild() {
    // Must come before the wait: the child leaves when its input ends, so waiting with the pipe
    // still open could block forever.
    close_input();
    if (out_ >= 0) ::close(out_);
    // wait_exit sets the id to -1, so a child that was already collected is not waited for again.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  void send(const Json& request) {
    // One request per line: dump without an indent yields no line breaks, so the newline added
    // here is the only one.
    const auto line = request.dump() + "\n";
    EXPECT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    // Marks the end as closed, so the destructor can call this again without closing a descriptor
    // number that has been reused.
    in_ = -1;
  }
  // The next line that satisfies `match`, or nullopt when none comes in time.
  std::optional<Json> read_until(const std::function<bool(const Json&)>& match,
                                 std::chrono::milliseconds within = kEventWait) {
    // The deadline is fixed once, so lines that do not match use up the time and do not extend it.
    const auto give_up = std::chrono::steady_clock::now() + within;
    for (;;) {
      // Handles complete lines already in the buffer before reading more. A line that does not
      // match is discarded and cannot be found by a later call, so tests must ask for lines in the
      // order they arrive.
      for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
        auto line = Json::parse(buffer_.substr(0, nl));
        buffer_.erase(0, nl + 1);
        if (match(line)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // Covers both a timeout and an interrupted call; the next round works out the remaining time
      // and gives up if none is left.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      // Zero means the child closed its output, so no further line can come.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, n);
    }
  }
  // Call this after close_input, or the child may never end. A child killed by a signal gives -1,
  // which differs from any normal exit code.
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  // Holds text read past the last returned line, which may end in the middle of a line, until the
  // next call.
  std::string buffer_;
};

TEST(WatcherBinaryTest, StdioSendsVaultChangedUntilTheVaultCloses) {
  testing::TempDir home;
  auto root = home / "vault";
  fs::create_directories(root);
  StdioChild child(home.path());
  // Replies are matched by their id, so event lines that arrive in between are passed over.
  auto reply_to = [](int id) { return [id](const Json& l) { return l.contains("id") && l["id"] == id; }; };
  auto canvas_event = [](const std::string& rel) {
    return [rel](const Json& l) {
      // A line without an "event" key yields an empty string, and the payload is looked at only
      // after the name matches, so replies never reach that part.
      return l.value("event", "") == "vault-changed" && contains(l["payload"]["canvas_changed"], rel);
    };
  };

  child.send({{"id", 1}, {"cmd", "open_vault"}, {"args", {{"path", root.string()}}}});
  auto opened = child.read_until(reply_to(1));
  ASSERT_TRUE(opened);
  ASSERT_TRUE((*opened)["ok"].get<bool>()) << *opened;

  write_text(root / "board.canvas", "{}");
  auto event = child.read_until(canvas_event("board.canvas"));
  ASSERT_TRUE(event);
  // Compares the whole payload, so the empty lists must be present as arrays and no other key may
  // appear.
  EXPECT_EQ((*event)["payload"], Json({{"updated", Json::array()},
                                       {"removed", Json::array()},
                                       {"canvas_changed", {"board.canvas"}},
                                       {"graph_changed", Json::array()},
                                       {"code_changed", Json::array()}}));

  child.send({{"id", 2}, {"cmd", "close_vault"}, {"args", Json::object()}});
  // Waiting for the reply ensures that the vault is closed before the late file is written.
  ASSERT_TRUE(child.read_until(reply_to(2)));
  write_text(root / "late.canvas", "{}");
  EXPECT_FALSE(child.read_until(canvas_event("late.canvas"), kSilence));
  // The end of input is the child's signal to leave; the exit code of 0 then shows an orderly end.
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);
}

}  // namespace
}  // namespace ondrix::vault
