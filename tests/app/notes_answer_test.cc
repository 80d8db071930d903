// The list of every note is sent from the note cache file: byte for byte the
// text the index would be written as, on every transport, also when the
// cache is replaced while the answer is on its way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/ondrix_child.h"
#include "app/serve_test_support.h"
#include "vault/note_index.h"

namespace ondrix {
namespace {

namespace fs = std::filesystem;

// Notes enough for an answer several pipe buffers long.
void make_vault(const fs::path& root) {
  for (int i = 0; i < 300; ++i) {
    std::string text = "---\ntags: [t" + std::to_string(i % 7) + "]\naliases: [\"别名 " + std::to_string(i) + "\"]\n---\n";
    for (int h = 0; h < 12; ++h)
      text += "## Heading " + std::to_string(h) + " of note " + std::to_string(i) + "\nSee [[n" +
              std::to_string((i + h) % 300) + "#Heading 1|alias]] and ![[img.png]] ^b" + std::to_string(h) + "\n";
    testing::write_text(root / ("dir " + std::to_string(i % 5)) / ("n" + std::to_string(i) + ".md"), text);
  }
}

std::string expected_notes(const fs::path& root) { return vault::notes_json_text(vault::scan_note_index(root)); }

// The note cache files under a configuration folder.
std::vector<fs::path> cache_files(const fs::path& config) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(config))
    if (e.is_regular_file() && e.path().extension() == ".json" && e.path().parent_path().filename() == "index")
      out.push_back(e.path());
  return out;
}

// `ondrix stdio` with pipes on both sides, read a line at a time.
class StdioChild {
 public:
  StdioChild(const testing::TempDir& home) {
    const std::string h = home.path().string();
    env_ = {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config", "XDG_DATA_HOME=" + h + "/data", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp, argv = {const_cast<char*>(ONDRIX_BIN), const_cast<char*>("stdio"), nullptr};
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~StdioChild() {
    ::close(to_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(from_);
  }
  bool started() const { return pid_ > 0; }
  void send(const std::string& line) { ASSERT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size())); }
  // Reads at least `n` more bytes into the buffer (at most a pipe's worth
  // beyond that).
  bool read_some(size_t n) {
    for (const size_t goal = buffer_.size() + n; buffer_.size() < goal;) {
      char chunk[65536];
      const ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }
  // The next line that is not an event.
  std::string reply() {
    while (true) {
      size_t nl, scanned = 0;
      while ((nl = buffer_.find('\n', scanned)) == std::string::npos) {
        scanned = buffer_.size();
        if (!read_some(1)) return "";
      }
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.starts_with("{\"event\"")) return line;
    }
  }
  const std::string& buffered() const { return buffer_; }

 private:
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

class NotesAnswerTest : public testing::OndrixChildTest {
 protected:
  void SetUp() override {
    make_vault(vault);
    expected = expected_notes(vault);
  }
  fs::path vault = home / "vault";
  std::string expected;
};

TEST_F(NotesAnswerTest, StdioSendsTheCacheWholeEvenWhenItIsReplacedMidAnswer) {
  ASSERT_GT(expected.size(), 256u * 1024);
  StdioChild child(home);
  ASSERT_TRUE(child.started());
  child.send("{\"id\":1,\"cmd\":\"open_vault\",\"args\":{\"path\":" + dump_compact(Json(vault.string())) + "}}\n");
  const std::string opened = child.reply();
  ASSERT_TRUE(opened.starts_with("{\"id\":1,\"ok\":true,")) << opened.substr(0, 300);
  EXPECT_NE(opened.find("\"notes\":" + expected), std::string::npos);
  const auto caches = cache_files(home / "config");
  ASSERT_EQ(caches.size(), 1u);

  child.send("{\"id\":2,\"cmd\":\"get_all_notes\",\"args\":{}}\n");
  EXPECT_TRUE(child.reply() == "{\"id\":2,\"ok\":true,\"result\":" + expected + "}");

  // The answer has begun and waits for the pipe; the cache is rewritten as
  // the watcher does it, by renaming a new file over it.
  child.send("{\"id\":3,\"cmd\":\"get_all_notes\",\"args\":{}}\n");
  ASSERT_TRUE(child.read_some(1000));
  ASSERT_TRUE(child.buffered().starts_with("{\"id\":3,\"ok\":true,\"result\":[{\"path\":"));
  testing::write_text(caches[0].string() + ".new", "{\"version\":1,\"notes\":[]}");
  fs::rename(caches[0].string() + ".new", caches[0]);
  EXPECT_TRUE(child.reply() == "{\"id\":3,\"ok\":true,\"result\":" + expected + "}");

  // The cache no longer holds the index: the answer is written from it.
  child.send("{\"id\":4,\"cmd\":\"get_all_notes\",\"args\":{}}\n");
  EXPECT_TRUE(child.reply() == "{\"id\":4,\"ok\":true,\"result\":" + expected + "}");
}

TEST_F(NotesAnswerTest, CallPrintsTheCachedNotesToAFileOrAPipe) {
  const auto to_file = run({"call", "--vault", vault.string(), "get_all_notes"}, input(""));
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_TRUE(to_file.out == expected + "\n") << to_file.out.size() << " bytes";

  // Through a pipe (the kernel moves the file's pages instead of copying).
  const std::string cmd = std::string("env HOME=") + home.path().string() + " XDG_CONFIG_HOME=" +
                          (home / "config").string() + " " + ONDRIX_BIN + " call --vault '" + vault.string() +
                          "' get_all_notes </dev/null 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_TRUE(out == expected + "\n") << out.size() << " bytes";
}

class ServeNotesAnswerTest : public testing::ServeTest {};

TEST_F(ServeNotesAnswerTest, ServeAnswersTheCachedNotesBeforeAndAfterTheCacheIsReplaced) {
  testing::TempDir dir;
  make_vault(dir / "vault");
  const std::string expected = expected_notes(dir / "vault");
  ASSERT_TRUE(dispatcher.call("open_vault", {{"path", (dir / "vault").string()}}).ok);
  start();
  // Opening again sends the notes from the cache as well.
  const std::string opened = ipc("open_vault", "{\"path\":" + dump_compact(Json((dir / "vault").string())) + "}").body;
  ASSERT_TRUE(opened.starts_with("{\"ok\":true,")) << opened.substr(0, 300);
  EXPECT_NE(opened.find("\"notes\":" + expected + "}"), std::string::npos);
  const std::string body = "{\"ok\":true,\"result\":" + expected + "}";
  EXPECT_TRUE(ipc("get_all_notes", "{}").body == body);
  const auto caches = cache_files(config.home().path());
  ASSERT_EQ(caches.size(), 1u);
  testing::write_text(caches[0].string() + ".new", "{\"version\":1,\"notes\":[]}");
  fs::rename(caches[0].string() + ".new", caches[0]);
  EXPECT_TRUE(ipc("get_all_notes", "{}").body == body);
  // In-process callers get values.
  EXPECT_EQ(dispatcher.call("get_all_notes").value, Json::parse(expected));
}

}  // namespace
}  // namespace ondrix
