// The freedesktop trash moved into by folder handles, on the real file
// system with a private XDG_DATA_HOME; the top-of-mount trash on a tmpfs
// mounted in a child's own mount namespace.
#include "platform/trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>

#include "platform/trash_info.h"
#include "platform/unique_fd.h"
#include "test_support.h"

namespace ondrix::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

TEST(TrashInfo, PathsAreEncodedAndNamesFitBesideTheirRecord) {
  // Encoding works on bytes, so é turns into two escapes, %C3%A9. Slashes stay, as do letters,
  // digits and the marks - . _ ~.
  const std::pair<std::string, std::string> encoded[] = {
      {"/v/a b%é#?.md", "/v/a%20b%25%C3%A9%23%3F.md"},
      {"/v/Keep-._~09AZaz", "/v/Keep-._~09AZaz"},
      {"rel/\n\t+", "rel/%0A%09%2B"},
  };
  for (const auto& [path, want] : encoded) EXPECT_EQ(percent_encode_path(path), want) << path;

  // The record's name is the trash name plus ".trashinfo", 10 bytes, and must fit into the 255
  // bytes of NAME_MAX, which leaves 245. With ".md" the stem is cut to 242, with ".12.md" to 239.
  // The number goes before the last extension, and the leading dot of .hidden does not start one.
  const std::string long_stem(250, 'x');
  struct Case {
    std::string name;
    int n;
    std::string want;
  } names[] = {
      {"a.md", 1, "a.md"},
      {"a.md", 2, "a.2.md"},
      {"folder", 3, "folder.3"},
      {".hidden", 2, ".hidden.2"},
      {"archive.tar.gz", 2, "archive.tar.2.gz"},
      {long_stem + ".md", 1, std::string(242, 'x') + ".md"},
      {long_stem + ".md", 12, std::string(239, 'x') + ".12.md"},
  };
  for (const auto& c : names) EXPECT_EQ(trash_name_candidate(c.name, c.n), c.want) << c.name << " " << c.n;
  // A cut never splits a character: 100 three-byte characters lose whole ones.
  std::string han;
  for (int i = 0; i < 100; ++i) han += "汉";
  // The name is 300 bytes long. Of the 245 allowed, ".10" takes 3, and the remaining 242 hold 80
  // whole characters, or 240 bytes.
  const auto cut = trash_name_candidate(han, 10);
  EXPECT_EQ(cut, han.substr(0, 240) + ".10");
  EXPECT_LE(cut.size() + 10, size_t{NAME_MAX});
}

TEST(TrashInfo, RecordHoldsPathAndLocalDeletionTime) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  // Months count from 0, so 11 is December.
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = 1;
  tm.tm_min = 2;
  tm.tm_sec = 3;
  // Lets mktime work out daylight saving itself. Since the record is written in local time as
  // well, the expected text holds in whatever time zone the test runs.
  tm.tm_isdst = -1;
  EXPECT_EQ(trash_info_text("/v/a b.md", std::mktime(&tm)),
            "[Trash Info]\nPath=/v/a%20b.md\nDeletionDate=2026-12-15T01:02:03\n");
}

// Runs `fn` in a forked child and returns what it answered (or why it failed).
std::string in_child(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Expectations that fail in the child would be recorded only in its own copy of the test
    // state, so the outcome has to travel back as text. The child then leaves by _exit, which runs
    // no destructors: the temporary folders still belong to the parent.
    const std::string text = fn();
    const ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[512];
  // Reading ends only when no write end is open, hence the close before it. It also has to come
  // before waitpid, or a child blocked on a full pipe and a waiting parent would hold each other
  // up.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + answer;
  return answer;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  // With an error code instead of exceptions, a folder that does not exist gives an empty list,
  // just like an empty one.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Directory order is unspecified, so the names are sorted for comparison.
  std::sort(names.begin(), names.end());
  return names;
}

class TrashTest : public ::testing::Test {
 protected:
  // Trashes `name` out of the folder `dir` by handle.
  bool trash(const fs::path& dir, const std::string& name, std::string& error) {
    // The entry is picked by folder handle and single name; the full path goes along because the
    // record has to state where the entry came from.
    const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return move_to_trash_at(folder.get(), name, dir / name, error);
  }
  void trash_ok(const fs::path& dir, const std::string& name) {
    std::string error;
    EXPECT_TRUE(trash(dir, name, error)) << name << ": " << error;
  }
  // Takes the name the entry got in the trash, which differs from its original name when that was
  // taken or too long.
  std::string info(const std::string& trash_name) {
    return read_text(home_trash / "info" / (trash_name + ".trashinfo"));
  }
  static std::string record_of(const fs::path& original) {
    return "Path=" + percent_encode_path(original.string()) + "\n";
  }

  testing::IsolatedConfig config;  // XDG_DATA_HOME below a temporary folder
  // Initialised from config, so it must stay declared after it; vault and outside depend on base
  // in the same way.
  fs::path home_trash = config.home() / "data" / "Trash";
  testing::TempDir base;
  fs::path vault = base / "vault";
  fs::path outside = base / "outside";
};

TEST_F(TrashTest, FilesAndFoldersGoToTheHomeTrashWithTheirRecords) {
  write_text(vault / "notes" / "a b%é.md", "a");
  write_text(vault / "dir" / "inner" / "x.md", "x");
  const auto before = std::time(nullptr);
  trash_ok(vault / "notes", "a b%é.md");
  trash_ok(vault, "dir");
  EXPECT_EQ(names_in(vault), std::vector<std::string>{"notes"});
  EXPECT_TRUE(names_in(vault / "notes").empty());
  // The file keeps its name unencoded here; only the Path line in its record is percent-encoded.
  EXPECT_EQ(read_text(home_trash / "files" / "a b%é.md"), "a");
  EXPECT_EQ(read_text(home_trash / "files" / "dir" / "inner" / "x.md"), "x");

  const std::regex shape("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n");
  std::smatch m;
  const auto record = info("a b%é.md");
  // The whole record has to match, so an extra line or a missing final newline fails as well.
  ASSERT_TRUE(std::regex_match(record, m, shape)) << record;
  EXPECT_EQ(m[1].str(), percent_encode_path((vault / "notes" / "a b%é.md").string()));
  std::tm tm{};
  ASSERT_TRUE(::strptime(m[2].str().c_str(), "%Y-%m-%dT%H:%M:%S", &tm));
  // The parsed text says nothing about daylight saving, and the zeroed field would claim standard
  // time, putting the result an hour off in summer.
  tm.tm_isdst = -1;
  const auto when = std::mktime(&tm);
  EXPECT_TRUE(when >= before && when <= std::time(nullptr) + 1) << m[2];
  EXPECT_NE(info("dir").find(record_of(vault / "dir")), std::string::npos);

  // The trash folders are the user's alone.
  for (const auto& dir : {home_trash, home_trash / "files", home_trash / "info"})
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
}

TEST_F(TrashTest, TakenNamesGetTheNextFreeOne) {
  for (const char* dir : {"one", "two", "three"}) write_text(vault / dir / "a.md", dir);
  // A name in files/ without a record (an interrupted move) is taken too.
  write_text(home_trash / "files" / "a.3.md", "stale");
  // The first goes in as a.md and the second as a.2.md. For the third, both are taken and a.3.md
  // is occupied by the stale file, so it becomes a.4.md.
  for (const char* dir : {"one", "two", "three"}) trash_ok(vault / dir, "a.md");
  EXPECT_EQ(read_text(home_trash / "files" / "a.md"), "one");
  EXPECT_EQ(read_text(home_trash / "files" / "a.2.md"), "two");
  EXPECT_EQ(read_text(home_trash / "files" / "a.3.md"), "stale");
  EXPECT_EQ(read_text(home_trash / "files" / "a.4.md"), "three");
  // No record for a.3.md: trying that name must not leave one behind, as it would describe the
  // stale file wrongly.
  EXPECT_EQ(names_in(home_trash / "info"),
            (std::vector<std::string>{"a.2.md.trashinfo", "a.4.md.trashinfo", "a.md.trashinfo"}));
  EXPECT_NE(info("a.4.md").find(record_of(vault / "three" / "a.md")), std::string::npos);

  // A name as long as a name may be still fits beside its record.
  const std::string long_name(250, 'L');
  write_text(vault / long_name, "long");
  trash_ok(vault, long_name);
  // 250 bytes are a valid file name, but with ".trashinfo" they would make 260, so the trash name
  // is cut to 245. The record still gives the full original name.
  const auto kept = trash_name_candidate(long_name, 1);
  EXPECT_EQ(read_text(home_trash / "files" / kept), "long");
  EXPECT_NE(info(kept).find(record_of(vault / long_name)), std::string::npos);
}

TEST_F(TrashTest, ALinkGoesToTheTrashAsItselfAndItsTargetStays) {
  write_text(outside / "secret.txt", "secret");
  fs::create_directories(vault);
  // One link to a folder and one to a file: following either would move or change something in
  // outside.
  fs::create_symlink(outside, vault / "out");
  fs::create_symlink(outside / "secret.txt", vault / "s.md");
  trash_ok(vault, "out");
  trash_ok(vault, "s.md");
  EXPECT_TRUE(names_in(vault).empty());
  // The link's text is unchanged, so it was moved as it stood and not rebuilt or resolved.
  EXPECT_EQ(fs::read_symlink(home_trash / "files" / "out"), outside);
  EXPECT_EQ(fs::read_symlink(home_trash / "files" / "s.md"), outside / "secret.txt");
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
}

// A move the system refuses (a folder the user may not change, a missing
// entry, a name that is no entry) leaves the entry where it was and no record.
TEST_F(TrashTest, AFailedMoveLeavesTheEntryAndNoRecord) {
  write_text(vault / "locked" / "a.md", "keep");
  fs::create_directories(home_trash);
  // The child runs as another user, who must be able to reach both the file and the trash. With
  // the trash handed over to that user below, the one thing left to refuse the move is the source
  // folder, which only its owner may write to.
  for (const auto& dir : {base.path(), vault, vault / "locked"}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home_trash.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(config.home().path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((config.home() / "data").c_str(), 0755), 0);
  const auto answer = in_child([&] {
    // The group has to change first; once the user id is given up, the process may no longer
    // change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("no setuid");
    std::string error;
    return trash(vault / "locked", "a.md", error) ? std::string("moved") : error;
  });
  EXPECT_EQ(answer, "Permission denied");
  EXPECT_EQ(read_text(vault / "locked" / "a.md"), "keep");
  EXPECT_TRUE(names_in(home_trash / "info").empty());
  EXPECT_TRUE(names_in(home_trash / "files").empty());

  // The name must be a single entry of the folder. The file locked/a.md exists, so its refusal is
  // due to the slash alone: a path would reach beyond the folder the handle stands for.
  const std::pair<std::string, std::string> refused[] = {
      {"gone.md", "No such file or directory"}, {"", "Invalid argument"}, {"..", "Invalid argument"},
      {"locked/a.md", "Invalid argument"}};
  for (const auto& [name, text] : refused) {
    std::string error;
    EXPECT_FALSE(trash(vault, name, error)) << name;
    EXPECT_EQ(error, text) << name;
  }
  EXPECT_EQ(read_text(vault / "locked" / "a.md"), "keep");
  EXPECT_TRUE(names_in(home_trash / "info").empty());
}

// The desktop's own trash tool writes the same record for the same name.
TEST_F(TrashTest, RecordsMatchTheDesktopTrashTool) {
  if (!fs::exists("/usr/bin/gio")) GTEST_SKIP() << "no gio tool";
  const std::string name = "a b%é#?[1]+.md";
  write_text(vault / "theirs" / name, "theirs");
  write_text(vault / "ours" / name, "ours");
  // The tool inherits the private data home, so both sides use the same trash folder. Single
  // quotes keep the shell from interpreting the special characters in the name, which therefore
  // must not contain a single quote itself.
  const std::string cmd = "env -u DBUS_SESSION_BUS_ADDRESS HOME='" + config.home().path().string() +
                          "' gio trash -- '" + (vault / "theirs" / name).string() + "' </dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  trash_ok(vault / "ours", name);
  // Only the Path line is compared, as the deletion times may differ.
  const auto path_line = [](const std::string& record) {
    const auto at = record.find("Path=");
    return at == std::string::npos ? record : record.substr(at, record.find('\n', at) - at);
  };
  EXPECT_EQ(path_line(info(name)), "Path=" + percent_encode_path((vault / "theirs" / name).string()));
  // The desktop tool ran first and took the plain name, so ours is the second candidate, with ".2"
  // before ".md".
  EXPECT_EQ(path_line(info(trash_name_candidate(name, 2))),
            "Path=" + percent_encode_path((vault / "ours" / name).string()));
  EXPECT_EQ(read_text(home_trash / "files" / name), "theirs");
  EXPECT_EQ(read_text(home_trash / "files" / trash_name_candidate(name, 2)), "ours");
}

// An entry on another file system goes to the trash at the top of its mount:
// "$top/.Trash/$uid" under a real sticky ".Trash", else "$top/.Trash-$uid",
// with its place recorded relative to the top.
TEST_F(TrashTest, OtherMountsUseTheTrashAtTheirTop) {
  const auto top = base / "mnt";
  fs::create_directories(top);
  const auto answer = in_child([&]() -> std::string {
    // The mount must not reach the rest of the system. A new namespace may still share mount
    // events with the old one, so everything is made private before the tmpfs is mounted; it goes
    // away when the child ends.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=4m") != 0)
      return "skip";
    const std::string uid = std::to_string(::geteuid());
    // The cases run in order and build on each other's folders: the first finds no .Trash, the
    // second creates a sticky one, the third takes the sticky bit away and the fourth puts a link
    // in its place.
    struct Case {
      const char* name;
      std::function<void()> prepare;
      fs::path holder;  // the trash that should take it
    } cases[] = {
        {"plain.md", [] {}, top / (".Trash-" + uid)},
        {"sticky.md",
         [&] {
           // The mode is set in a separate step because the umask would trim it at creation.
           fs::create_directory(top / ".Trash");
           ::chmod((top / ".Trash").c_str(), 01777);
         },
         top / ".Trash" / uid},
        {"unsticky.md", [&] { ::chmod((top / ".Trash").c_str(), 0777); }, top / (".Trash-" + uid)},
        {"linked.md",
         [&] {
           // The link's target is itself sticky and writable for everyone, so being reached
           // through a link is the only reason to turn it down.
           fs::create_directory(top / "elsewhere");
           ::chmod((top / "elsewhere").c_str(), 01777);
           fs::remove_all(top / ".Trash");
           fs::create_directory_symlink("elsewhere", top / ".Trash");
         },
         top / (".Trash-" + uid)},
    };
    std::string report;
    for (auto& c : cases) {
      write_text(top / "sub" / c.name, c.name);
      c.prepare();
      std::string error;
      if (!trash(top / "sub", c.name, error)) return std::string(c.name) + ": " + error;
      // Read from the folder expected to take the entry; had it gone to a different trash, its
      // text would be missing from the report.
      const auto record = read_text(c.holder / "info" / (std::string(c.name) + ".trashinfo"));
      report += read_text(c.holder / "files" / c.name) + " " +
                record.substr(record.find("Path="), record.find("\nDeletion") - record.find("Path=")) + "\n";
    }
    // No entries here shows that nothing was written through the link.
    report += "elsewhere: " + std::to_string(std::distance(fs::directory_iterator(top / "elsewhere"), {}));
    return report;
  });
  if (answer == "skip") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(answer,
            "plain.md Path=sub/plain.md\nsticky.md Path=sub/sticky.md\nunsticky.md Path=sub/unsticky.md\n"
            "linked.md Path=sub/linked.md\nelsewhere: 0");
  // The home trash lies outside the tmpfs, so a file put there by the child would be visible to
  // the parent too.
  EXPECT_TRUE(names_in(home_trash / "files").empty());
}

}  // namespace
}  // namespace ondrix::platform
