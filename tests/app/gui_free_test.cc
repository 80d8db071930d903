// `ondrix` (command line, stdio, serve) loads no GUI library; only the
// window program `ondrix-window` does. So serve mode runs on a machine
// where GTK and WebKit are not installed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/serve_test_support.h"
#include "build_paths.h"
#include "platform/process.h"
#include "test_support.h"

namespace ondrix {
namespace {

// The lines of `text` that name a library matching `names`.
std::vector<std::string> libraries(const std::string& text, const std::regex& names) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, names)) found.push_back(line);
  return found;
}

// The lines of `text` that name a GTK, GDK, WebKit or JavaScriptCore library.
std::vector<std::string> gui_libraries(const std::string& text) {
  static const std::regex gui(R"(lib(gtk-3|gdk-3|webkit2gtk|javascriptcoregtk|gdk_pixbuf|atk-1|cairo|pango)[-.\w]*\.so)");
  return libraries(text, gui);
}

// Libraries loaded when first used (AI requests, the keyring, case mapping
// of non-ASCII text), which starting and opening a vault do not need.
std::vector<std::string> on_demand_libraries(const std::string& text) {
  static const std::regex late(R"(lib(curl|secret-1|icuuc|icudata)[-.\w]*\.so)");
  return libraries(text, late);
}

std::string ldd(const char* program) {
  platform::SpawnOptions ldd;
  ldd.argv = {"ldd", program};
  auto run = platform::run_captured(ldd, {.timeout = std::chrono::seconds(30)});
  EXPECT_TRUE(run && run->code == 0) << program;
  return run ? run->out : std::string();
}

TEST(GuiFree, OnlyTheWindowProgramNeedsGuiLibraries) {
  struct Case {
    const char* program;
    bool gui;
  };
  for (const Case& c : {Case{ONDRIX_BIN, false}, Case{ONDRIX_WINDOW_BIN, true}}) {
    // Every library the loader would map, the needed ones of the needed ones included.
    const std::string needed = ldd(c.program);
    ASSERT_NE(needed.find("libc.so"), std::string::npos) << needed;
    const auto gui = gui_libraries(needed);
    if (c.gui)
      EXPECT_FALSE(gui.empty()) << c.program;
    else
      EXPECT_TRUE(gui.empty()) << c.program << " needs " << gui.front();
  }
}

TEST(GuiFree, StartUpMapsNoLibraryLoadedOnFirstUse) {
  const std::string needed = ldd(ONDRIX_BIN);
  ASSERT_NE(needed.find("libc.so"), std::string::npos) << needed;
  const auto late = on_demand_libraries(needed);
  EXPECT_TRUE(late.empty()) << late.front();
}

// A serving process has none mapped either, and answers commands.
TEST(GuiFree, ServeMapsNoGuiLibrary) {
  testing::TempDir home;
  const auto vault = home / "vault";
  testing::write_text(vault / "a.md", "# A\n");
  platform::SpawnOptions serve;
  serve.argv = {ONDRIX_BIN, "serve", "--no-open", "--port", "0", vault.string()};
  serve.env = {{"HOME", home.path().string()},
               {"XDG_CONFIG_HOME", (home / "config").string()},
               {"XDG_DATA_HOME", (home / "data").string()},
               {"XDG_RUNTIME_DIR", (home / "runtime").string()},
               {"DBUS_SESSION_BUS_ADDRESS", ""},
               {"DISPLAY", ""}};
  serve.pipe_stderr = false;
  auto started = platform::spawn(serve);
  ASSERT_TRUE(std::holds_alternative<platform::Child>(started)) << std::get<std::string>(started);
  auto& child = std::get<platform::Child>(started);

  std::string line;
  for (int i = 0; i < 300 && line.find('\n') == std::string::npos; ++i) {
    pollfd p{child.stdout_pipe().fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const long n = child.stdout_pipe().read_some(buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  std::smatch m;
  const std::string first = line.substr(0, line.find('\n'));
  const bool serving = std::regex_search(first, m, std::regex(R"(127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))"));
  EXPECT_TRUE(serving) << first;
  if (serving) {
    const std::string maps = testing::read_text("/proc/" + std::to_string(child.pid()) + "/maps");
    EXPECT_NE(maps.find("libc.so"), std::string::npos);
    const auto gui = gui_libraries(maps);
    EXPECT_TRUE(gui.empty()) << gui.front();
    // Nor, with an ASCII vault open and no AI request, any loaded on first use.
    const auto late = on_demand_libraries(maps);
    EXPECT_TRUE(late.empty()) << late.front();

    const std::string port = m[1];
    testing::Conn c(static_cast<uint16_t>(std::stoi(port)));
    c.send("POST /ipc/get_vault_root HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " +
           m[2].str() + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    c.read_to_end();
    const auto reply = testing::parse_response(c.received());
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("vault"), std::string::npos) << reply.body;
  }
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace ondrix
