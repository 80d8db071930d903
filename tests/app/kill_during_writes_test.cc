// The program killed with SIGKILL at random points while it writes its files:
// settings, the vault registry, both index caches of each vault, agent
// sessions and the docs state. Every file afterwards holds the old or the new
// content whole, and the next start loads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "test_support.h"
#include "util/json.h"

namespace ondrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultKills = 10;  // a sanitized start costs several times more
#else
constexpr int kDefaultKills = 40;
#endif

constexpr size_t kNotes = 60;
constexpr size_t kScripts = 30;
constexpr size_t kBigText = 100000;  // makes every save of settings, sessions and docs state take a while

// `ondrix stdio` as a child speaking JSON lines.
class Child {
 public:
  Child() {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(ONDRIX_BIN, ONDRIX_BIN, "stdio", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~Child() {
    kill();
    ::close(out_);
  }
  void send(const Json& request) {
    const auto line = request.dump() + "\n";
    // A killed child closes the pipe (EPIPE; SIGPIPE is ignored); the test
    // notices through the checks.
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Sends `requests` from another thread while this one reads the answers:
  // large requests and answers would otherwise fill both pipes at once.
  void send_in_background(std::vector<Json> requests) {
    sender_ = std::thread([this, requests = std::move(requests)] {
      for (const auto& r : requests) send(r);
    });
  }
  // The reply to request `id`, or nullopt when none comes in time.
  std::optional<Json> reply(int id, std::chrono::milliseconds within = 30s) {
    const auto give_up = std::chrono::steady_clock::now() + within;
    for (;;) {
      for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
        auto line = Json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        if (line.is_object() && line.contains("id") && line["id"] == id) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, n);
    }
  }
  // Reads and drops the child's output for `span`, so it never waits on a
  // full pipe while it is meant to be writing files.
  void drain_for(std::chrono::microseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      if (::read(out_, chunk, sizeof chunk) <= 0) return;
    }
  }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (sender_.joinable()) sender_.join();
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::thread sender_;
};

class KillDuringWritesTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  testing::TempDir vaults;
  fs::path a = vaults / "A";
  fs::path b = vaults / "B";
  size_t files_checked = 0;

  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    for (const auto& root : {a, b}) {
      for (size_t i = 0; i < kNotes; ++i)
        write_text(root / ("notes/n" + std::to_string(i) + ".md"),
                   "---\ntags: [t" + std::to_string(i % 7) + "]\n---\n# Note " + std::to_string(i) +
                       "\n\nSee [[n" + std::to_string(i + 1) + "]].\n");
      for (size_t i = 0; i < kScripts; ++i)
        write_text(root / ("src/m" + std::to_string(i) + ".js"),
                   "export function f" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n");
    }
  }

  static Json settings_version(const std::string& theme) {
    return {{"theme", theme}, {"log_template", std::string(kBigText, theme.back())}};
  }
  static Json session_version(const std::string& title) {
    return {{"id", "s1"},
            {"title", title},
            {"updated", "2026-01-01T00:00:00Z"},
            {"messages", {{{"role", "user"}, {"content", std::string(kBigText, title.back())}}}}};
  }

  // Parses a file the program owns; a torn file fails here.
  Json parse_whole(const fs::path& file) {
    ++files_checked;
    Json j = Json::parse(read_text(file), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << file << " is torn";
    return j;
  }

  void check_settings(const Json& s, const std::string& where) {
    const std::string theme = s.value("theme", "");
    ASSERT_TRUE(theme == "dark" || theme == "t-a" || theme == "t-b") << where << ": " << theme;
    if (theme != "dark") {
      EXPECT_EQ(s["log_template"], std::string(kBigText, theme.back())) << where;
    }
  }

  void check_docs_state(const Json& s, const std::string& where) {
    const std::string extra = s.value("rule_extra", "");
    ASSERT_TRUE(extra == std::string(kBigText, 'a') || extra == std::string(kBigText, 'b'))
        << where << ": " << extra.size() << " characters";
  }

  void check_session(const Json& s, const std::string& where) {
    const std::string title = s.value("title", "");
    ASSERT_TRUE(title == "s-a" || title == "s-b") << where << ": " << title;
    EXPECT_EQ(s["messages"][0]["content"], std::string(kBigText, title.back())) << where;
  }

  // Every file as it is on disk after a kill: old or new, never part of one.
  void check_files() {
    const fs::path dir = config.config_dir();
    if (fs::exists(dir / "settings.json")) check_settings(parse_whole(dir / "settings.json"), "settings.json");
    if (fs::exists(dir / "vaults.json")) {
      const Json registry = parse_whole(dir / "vaults.json");
      ASSERT_TRUE(registry.is_array());
      for (const auto& entry : registry)
        EXPECT_TRUE(entry["path"] == a.string() || entry["path"] == b.string()) << entry;
    }
    for (const auto& [folder, count_of] :
         std::vector<std::pair<std::string, std::function<size_t(const Json&)>>>{
             {"cache/index", [](const Json& j) { return j["notes"].size(); }},
             {"cache/code-index", [](const Json& j) { return j["files"].size(); }}}) {
      if (!fs::exists(dir / folder)) continue;
      for (const auto& entry : fs::directory_iterator(dir / folder)) {
        if (entry.path().extension() != ".json") continue;
        const Json cache = parse_whole(entry.path());
        // The vaults never change, so every whole cache holds all their files.
        const size_t expected = folder == "cache/index" ? kNotes : kNotes + kScripts;
        EXPECT_EQ(count_of(cache), expected) << entry.path();
      }
    }
    for (const auto& root : {a, b}) {
      const auto session = root / ".ondrix/sessions/s1.json";
      if (fs::exists(session)) check_session(parse_whole(session), session.string());
      const auto docs = root / ".ondrix/tarnwick.json";
      if (fs::exists(docs)) check_docs_state(parse_whole(docs), docs.string());
      // Loading a torn state would have put it aside as damaged.
      EXPECT_FALSE(fs::exists(root / ".ondrix/tarnwick.damaged.json")) << root;
    }
  }

  // The next start loads what the last one left.
  void check_next_start_loads(Child& child) {
    child.send({{"id", 1}, {"cmd", "get_settings"}, {"args", Json::object()}});
    child.send({{"id", 2}, {"cmd", "list_vaults"}, {"args", Json::object()}});
    child.send({{"id", 3}, {"cmd", "open_vault"}, {"args", {{"path", a.string()}}}});
    child.send({{"id", 4}, {"cmd", "agent_session_load"}, {"args", {{"id", "s1"}}}});
    child.send({{"id", 5}, {"cmd", "get_all_notes"}, {"args", Json::object()}});
    child.send({{"id", 6}, {"cmd", "docs_scan"}, {"args", Json::object()}});
    auto settings = child.reply(1);
    ASSERT_TRUE(settings && (*settings)["ok"] == true);
    check_settings((*settings)["result"], "get_settings");
    auto registry = child.reply(2);
    ASSERT_TRUE(registry && (*registry)["ok"] == true) << registry.value_or(Json());
    auto opened = child.reply(3);
    ASSERT_TRUE(opened && (*opened)["ok"] == true) << opened.value_or(Json());
    auto session = child.reply(4);
    ASSERT_TRUE(session);
    if (fs::exists(a / ".ondrix/sessions/s1.json")) {
      ASSERT_EQ((*session)["ok"], true) << *session;
      check_session((*session)["result"], "agent_session_load");
    }
    auto notes = child.reply(5);
    ASSERT_TRUE(notes && (*notes)["ok"] == true);
    EXPECT_EQ((*notes)["result"].size(), kNotes);
    auto docs = child.reply(6);
    ASSERT_TRUE(docs && (*docs)["ok"] == true) << docs.value_or(Json());
    const Json& loaded = (*docs)["result"]["state"];
    if (const auto file = a / ".ondrix/tarnwick.json"; fs::exists(file)) {
      check_docs_state(loaded, "docs_scan");
      EXPECT_EQ(loaded["rule_extra"], parse_whole(file)["rule_extra"]);
    } else {
      EXPECT_EQ(loaded["rule_extra"], "");  // a vault that never saved its state
    }
  }

  // Settings, sessions, the docs state of the open vault and vault opens
  // (registry, settings, both caches) in one stream of requests, answered one
  // after the other.
  void send_writes(Child& child, int round) {
    std::vector<Json> requests;
    for (int i = 0; i < 6; ++i) {
      const bool odd = (round + i) % 2 == 1;
      requests.push_back({{"id", 100 + 4 * i}, {"cmd", "save_settings"},
                          {"args", {{"settings", settings_version(odd ? "t-a" : "t-b")}}}});
      requests.push_back({{"id", 101 + 4 * i}, {"cmd", "agent_session_save"},
                          {"args", {{"session", session_version(odd ? "s-a" : "s-b")}}}});
      requests.push_back({{"id", 102 + 4 * i}, {"cmd", "docs_update_settings"},
                          {"args", {{"settings", {{"rule_extra", std::string(kBigText, odd ? 'a' : 'b')}}}}}});
      requests.push_back({{"id", 103 + 4 * i}, {"cmd", "open_vault"}, {"args", {{"path", (odd ? b : a).string()}}}});
    }
    requests.push_back({{"id", 999}, {"cmd", "get_settings"}, {"args", Json::object()}});
    child.send_in_background(std::move(requests));
  }
};

TEST_F(KillDuringWritesTest, EveryFileIsOldOrNewAndLoadsAfterAKill) {
  const char* env = std::getenv("ONDRIX_KILL_ROUNDS");
  const int kills = env ? std::atoi(env) : kDefaultKills;

  // One undisturbed round measures how long the writes take: kills fall
  // anywhere in that span.
  std::chrono::microseconds span{};
  {
    Child child;
    check_next_start_loads(child);
    const auto start = std::chrono::steady_clock::now();
    send_writes(child, 0);
    ASSERT_TRUE(child.reply(999, 60s));
    span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }
  check_files();

  std::mt19937 random(20261214);
  std::uniform_int_distribution<int64_t> when(0, span.count());
  for (int round = 1; round <= kills && !HasFatalFailure(); ++round) {
    Child child;
    check_next_start_loads(child);
    send_writes(child, round);
    child.drain_for(std::chrono::microseconds(when(random)));
    child.kill();
    check_files();
  }
  {
    Child child;
    check_next_start_loads(child);
  }
  std::printf("%d kills during writes (each within the %lld ms the writes take), %zu files checked, none torn\n",
              kills, static_cast<long long>(span.count() / 1000), files_checked);
}

}  // namespace
}  // namespace ondrix
