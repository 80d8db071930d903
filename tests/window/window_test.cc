// The real window under Xvfb: a command round trip and an event through the
// native channel, a vault file through odxasset, a screenshot, and a second
// launch handing its document to the first, with and without a session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "build_paths.h"
#include "platform/path_search.h"
#include "platform/process.h"
#include "test_support.h"
#include "util/embedded_files.h"
#include "util/json.h"

namespace ondrix {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr auto kPatience = std::chrono::seconds(90);

// A child whose stdout lines are collected as they arrive.
class Running {
 public:
  // On a failed spawn child_ stays empty and error_ holds the reason, so started() tells the two
  // outcomes apart. On success the reader thread owns the pipe and captures this, so a Running
  // must stay at one address.
  explicit Running(platform::SpawnOptions options) {
    auto started = platform::spawn(options);
    if (auto* error = std::get_if<std::string>(&started)) {
      error_ = *error;
      return;
    }
    child_.emplace(std::move(std::get<platform::Child>(started)));
    reader_ = std::thread([this, pipe = std::move(child_->stdout_pipe())]() mutable {
      std::string partial;
      char buf[4096];
      long n;
      while ((n = pipe.read_some(buf, sizeof buf)) > 0) {
        partial.append(buf, static_cast<size_t>(n));
        // The lock is taken after read_some returns, so line() and output() are not held up while
        // the child is silent.
        std::lock_guard g(mutex_);
        // A read can end mid-line: if it brings ab, a newline and cd, then ab is stored and cd
        // stays in partial until a later read brings its newline.
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1))
          lines_.push_back(partial.substr(0, nl));
        changed_.notify_all();
      }
      std::lock_guard g(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~Running() {
    // A set code_ means the child was already waited for and its pid may belong to another process
    // by now, so no signal is sent. wait() then joins the reader, since destroying a joinable
    // std::thread ends the program.
    if (child_ && !code_) ::kill(child_->pid(), SIGKILL);
    wait();
  }

  const std::string& error() const { return error_; }
  bool started() const { return child_.has_value(); }

  // The first line for which `match` holds, waiting until the output ends.
  std::optional<std::string> line(const std::function<bool(const std::string&)>& match) {
    std::unique_lock g(mutex_);
    std::optional<std::string> found;
    // Lines already collected are checked at once and none are consumed, so callers may ask for
    // lines in any order. The result is empty if nothing matched by the end of the output or the
    // timeout. match runs with mutex_ held, so it must not call output() or line().
    changed_.wait_for(g, kPatience, [&] {
      for (const auto& l : lines_)
        if (match(l)) found = l;
      return found || ended_;
    });
    return found;
  }
  std::optional<std::string> line_containing(const std::string& text) {
    return line([&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::string output() {
    std::lock_guard g(mutex_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

  // Waits (bounded) for the exit; a child still running then is killed.
  std::optional<int> wait() {
    {
      std::unique_lock g(mutex_);
      // Watches for the end of stdout, not for the exit itself. On timeout the kill closes the
      // child's end of the pipe, which normally lets the reader finish so that the join below
      // returns.
      if (!changed_.wait_for(g, kPatience, [&] { return ended_; }) && child_ && !code_)
        ::kill(child_->pid(), SIGKILL);
    }
    if (reader_.joinable()) reader_.join();
    // The exit code is cached, so the destructor or a second caller gets the same answer without
    // waiting for the child twice.
    if (child_ && !code_) code_ = child_->wait();
    return code_;
  }

 private:
  std::string error_;
  std::optional<platform::Child> child_;
  std::optional<int> code_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

platform::SpawnOptions command(std::vector<std::string> argv, platform::EnvVars env, std::string cwd = {}) {
  platform::SpawnOptions o;
  o.argv = std::move(argv);
  o.env = std::move(env);
  o.cwd = std::move(cwd);
  // Running reads only stdout, and a stderr pipe that nobody drained could fill up and block the
  // child.
  o.pipe_stderr = false;
  return o;
}

// The object of a "selftest: {…}" line; empty when the line never came.
Json selftest_value(const std::optional<std::string>& line) {
  // An empty object makes the value() calls in the test return their defaults, so a missing line
  // shows up as a failed expectation instead of an exception.
  const auto brace = line ? line->find('{') : std::string::npos;
  return brace == std::string::npos ? Json::object() : Json::parse(line->substr(brace));
}

struct Variant {
  const char* name;
  bool session_bus;        // a dbus-daemon of the test's own
  const char* bus_address;  // otherwise: the address the launches see
};

// GoogleTest finds this by its name and argument type, and prints the variant's name instead of
// its raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class WindowTest : public ::testing::TestWithParam<Variant> {};

TEST_P(WindowTest, RoundTripEventAssetScreenshotAndSecondLaunch) {
  if (!platform::find_in_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (embedded::web_assets().empty()) GTEST_SKIP() << "the page is not built into this binary";
  if (GetParam().session_bus && !platform::find_in_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is missing";

  TempDir home;
  const fs::path runtime = home / "runtime";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  const fs::path vault = home / "vault";
  // Eight signature bytes plus the ten of "not really" make the 18 that the page must report as
  // the asset's size.
  testing::write_text(vault / "img" / "a.PNG", "\x89PNG\r\n\x1a\nnot really");
  testing::write_text(vault / "Welcome.md", "# Welcome\n\nA note.\n");
  testing::write_text(home / "secret.txt", "outside the vault");
  const fs::path artifacts = fs::current_path() / "artifacts";
  fs::create_directories(artifacts);
  const fs::path snapshot = artifacts / (std::string("window-") + GetParam().name + ".png");
  // A picture left by an earlier run would otherwise satisfy the size check below.
  fs::remove(snapshot);

  // The page reopens the last vault at start-up, so the picture shows the workspace.
  testing::write_text(home / "config" / "com.ondrix.app" / "settings.json",
                      dump_compact(Json{{"last_vault", vault.string()}}));
  const Json settings = {{"vault", vault.string()}, {"snapshot", snapshot.string()}};
  const fs::path script = home / "selftest.js";
  testing::write_text(script, "const SELFTEST = " + dump_compact(settings) + ";\n" +
                                  testing::read_text(fs::path(ONDRIX_TESTS_DIR) / "window" / "selftest.js"));

  // With -displayfd 1 the server chooses a free display number and writes it to stdout when it is
  // ready, so the first non-empty line, say 99, gives DISPLAY the value :99.
  Running xvfb(command({"Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"}, {}));
  const auto display = xvfb.line([](const std::string& l) { return !l.empty(); });
  ASSERT_TRUE(display) << "Xvfb did not start: " << xvfb.error();

  // The bus address must stay the last entry, because env.back() is overwritten with the address
  // that dbus-daemon prints.
  platform::EnvVars env = {
      {"DISPLAY", ":" + *display},
      {"HOME", home.path().string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      {"GSETTINGS_BACKEND", "memory"},
      {"DBUS_SESSION_BUS_ADDRESS", GetParam().bus_address},
  };
  // Declared before the launches so that it is destroyed after them; emplace builds it in place
  // because a Running, which holds a mutex, cannot be moved.
  std::optional<Running> bus;
  if (GetParam().session_bus) {
    bus.emplace(command({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env));
    const auto address = bus->line([](const std::string& l) { return !l.empty(); });
    ASSERT_TRUE(address) << "dbus-daemon did not start";
    env.back().second = *address;
  }
  // Copied once the bus address is final, so both launches see the same bus. Just the first gets
  // the self-test script; the second uses env without it.
  auto first_env = env;
  first_env.emplace_back("ONDRIX_WINDOW_SELFTEST", script.string());

  Running first(command({ONDRIX_BIN}, first_env, home.path().string()));
  ASSERT_TRUE(first.started()) << first.error();

  const Json opened = selftest_value(first.line_containing("\"reply\":\"get_vault_root\""));
  EXPECT_EQ(opened.value("root", ""), vault.string()) << first.output();
  const Json rejected = selftest_value(first.line_containing("\"rejected\""));
  EXPECT_EQ(rejected.value("rejected", ""), "Command no_such_command not found") << first.output();
  const Json asset = selftest_value(first.line_containing("\"asset\""));
  EXPECT_EQ(asset.value("asset", 0), 200) << first.output();
  EXPECT_EQ(asset.value("type", ""), "image/png");
  EXPECT_EQ(asset.value("size", 0), 18);
  const Json page = selftest_value(first.line_containing("\"csp\""));
  EXPECT_EQ(page.value("page", 0), 200) << first.output();
  for (const char* directive : {"default-src 'self'", "script-src 'self'", "img-src 'self' odxasset: data: blob:",
                                "connect-src 'self' odxasset:"})
    EXPECT_NE(page.value("csp", "").find(directive), std::string::npos) << directive;
  const Json outside = selftest_value(first.line_containing("\"outside\""));
  EXPECT_EQ(outside.value("outside", 0), 404) << first.output();
  const Json shot = selftest_value(first.line_containing("\"snapshot\""));
  EXPECT_TRUE(shot.value("saved", false)) << first.output();
  // The existence check comes first because file_size throws for a missing file; the 0 then fails
  // the comparison.
  EXPECT_GT(fs::exists(snapshot) ? fs::file_size(snapshot) : 0, 1000u);
  EXPECT_TRUE(first.line_containing("commandsWhileDialogOpen")) << first.output();

  // A second launch from another folder hands its document over and exits 0.
  const fs::path elsewhere = home / "elsewhere";
  fs::create_directories(elsewhere);
  Running second(command({ONDRIX_BIN, "notes.txt", "x.markdown"}, env, elsewhere.string()));
  EXPECT_EQ(second.wait(), 0) << second.output();
  const Json event = selftest_value(first.line_containing("\"os-open-file\""));
  // notes.txt is passed over, and x.markdown is resolved against the second launch's folder, not
  // that of the first, which runs in home.
  EXPECT_EQ(event.value("payload", ""), (elsewhere / "x.markdown").string()) << first.output();

  // The page closed the window on that event (window_close), with its
  // confirmation dialog still open: the first exits 0.
  EXPECT_EQ(first.wait(), 0) << first.output();
}

TEST(WindowWithoutDisplay, SaysSoAndSuggestsServeMode) {
  TempDir home;
  platform::SpawnOptions o;
  o.argv = {ONDRIX_BIN, "a.md"};
  o.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", home.path().string()},
           {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_RUNTIME_DIR", (home / "run").string()}};
  const auto run = platform::run_captured(o);
  ASSERT_TRUE(run);
  EXPECT_NE(run->code, 0);
  EXPECT_NE(run->err.find("no display"), std::string::npos) << run->err;
  EXPECT_NE(run->err.find("ondrix serve"), std::string::npos) << run->err;
}

INSTANTIATE_TEST_SUITE_P(Window, WindowTest,
                         ::testing::Values(Variant{"session-bus", true, ""}, Variant{"no-bus", false, ""},
                                           Variant{"broken-bus", false, "unix:path=/nonexistent/bus"}),
                         [](const auto& info) {
                           // GoogleTest allows just letters, digits and underscores in these
                           // names, so Variant::name with its hyphens cannot serve here.
                           // *bus_address reads the first character of the address, which is NUL,
                           // and so false, for an empty one.
                           return std::string(info.param.session_bus    ? "WithSessionBus"
                                              : *info.param.bus_address ? "WithBrokenBusAddress"
                                                                        : "WithoutBus");
                         });

}  // namespace
}  // namespace ondrix
