// Serve mode against hostile or careless clients on loopback: nothing is read
// before the request is admitted, every part of a request is bounded, and
// many long-lived streams leave commands answered.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "util/json_parse.h"
#include "app/serve/event_stream.h"
#include "app/serve/launch_page.h"
#include "app/serve/request_json.h"
#include "app/serve_test_support.h"
#include "platform/open_files.h"

// Raw loopback connections and direct calls press on the limits of serve mode, and several tests
// end with a plain get_settings call to show that the server still answers. In the fixture tests
// the server runs in this process, so memory and open files measured here cover both ends, and
// start() has to come before the first connection. The launch tests instead run the real binary
// with a substitute xdg-open, or call write_launch_page directly, and examine the page written for
// the browser.
extern char** environ;

namespace ondrix {
namespace {

using testing::Conn;
using testing::parse_response;
using testing::ServeTest;
using Clock = std::chrono::steady_clock;

// Resident memory of this process in bytes (the server runs in it).
size_t resident_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The kernel prints the value in kB: for "VmRSS: 2048 kB" stoul skips the blanks and stops
  // before the unit, giving 2048 * 1024 = 2097152 bytes. Without such a line the result is 0.
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// Frames data as one HTTP chunk with its length in hexadecimal: "abc" becomes "3\r\nabc\r\n".
// Empty data would give the chunk that ends a body.
std::string chunk(std::string_view data) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

// Sends `total` bytes of chunked body in 64 KB chunks until the server stops
// taking them; returns how much it took.
size_t send_chunked(Conn& c, size_t total) {
  const std::string piece = chunk(std::string(64 * 1024, 'x'));
  // Counts payload that send accepted, without the framing; part of it may still sit in socket
  // buffers. The closing zero-length chunk is never sent, so the body stays unfinished.
  size_t sent = 0;
  while (sent < total && c.send(piece)) sent += 64 * 1024;
  return sent;
}

TEST_F(ServeTest, AChunkedBodyWithoutTheTokenIsRefusedBeforeItIsRead) {
  start();
  const size_t before = resident_bytes();
  Conn c(server->port());
  ASSERT_TRUE(c.send("POST /ipc/get_settings HTTP/1.1\r\nHost: " + host() +
                     "\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"));
  ASSERT_TRUE(c.read_until("\r\n\r\n"));  // answered before any body was sent
  EXPECT_EQ(parse_response(c.received()).status, 401);
  // A server that drained the body would let all 3200 pieces through, making sent equal 200 MB. A
  // few may still be accepted after the refusal, so zero is not expected.
  const size_t sent = send_chunked(c, 200u << 20);
  EXPECT_LT(sent, 200u << 20);  // the server closed instead of reading on
  const size_t after = resident_bytes();
  EXPECT_LT(after, before + (20u << 20)) << "grew from " << before << " to " << after;
  EXPECT_EQ(ipc("get_settings", "{}").status, 200);
}

// One client announces 2097152 bytes against a limit of 1048576 and sends no body, so the refusal
// has to come from the header alone. The other gives no length, so the excess shows only as its
// chunks arrive.
TEST_F(ServeTest, BodiesOverTheLimitAre413NamingTheLimitChunkedOrNot) {
  ServeOptions options;
  options.max_body_bytes = 1024 * 1024;
  start(options);
  const std::string head = "POST /ipc/get_settings HTTP/1.1\r\nHost: " + host() + "\r\n" + bearer();

  Conn announced(server->port());
  announced.send(head + "Content-Length: " + std::to_string(2 << 20) + "\r\n\r\n");
  ASSERT_TRUE(announced.read_until("\r\n\r\n"));
  Conn chunked(server->port());
  chunked.send(head + "Transfer-Encoding: chunked\r\n\r\n");
  send_chunked(chunked, 2 << 20);
  chunked.read_until("\"}");
  for (Conn* c : {&announced, &chunked}) {
    // Reads on to the quote and brace that close the JSON error, so that the body is complete
    // before it is parsed.
    c->read_until("\"}");
    const auto r = parse_response(c->received());
    EXPECT_EQ(r.status, 413);
    const Json reply = Json::parse(r.body);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find("1 MB"), std::string::npos) << reply;
  }
  EXPECT_EQ(ipc("get_settings", "{}").status, 200);
}

TEST(ServeLimits, TheBodyLimitCarriesTheLargestByteArray) {
  // A byte array is sent as numbers: up to four characters ("255,") a byte.
  EXPECT_GE(ServeOptions{}.max_body_bytes, 4 * kMaxByteArray);
  EXPECT_EQ(serve::byte_size_text(64 << 20), "64 MB");
  EXPECT_EQ(serve::byte_size_text(40 << 10), "40 KB");
  EXPECT_EQ(serve::byte_size_text(1000), "1000 bytes");
}

TEST_F(ServeTest, HeaderBlocksAreBoundedInSizeAndFields) {
  start();
  // Makes distinct fields, X-Pad-0 upward; 40 fields of 1000 bytes come to 40470 bytes with names
  // and line ends. The request's own fields come on top, so the 90 case sends more than 90.
  auto fields = [](size_t count, size_t value_bytes) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "X-Pad-" + std::to_string(i) + ": " + std::string(value_bytes, 'v') + "\r\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string extra;
    int status;
    // A client still sending long after the refusal may see the connection
    // reset before it reads the answer.
    bool may_close_first = false;
  };
  const Case cases[] = {
      {"40 KB of headers", fields(40, 1000), 200},
      {"90 fields", fields(90, 10), 200},
      {"101 fields", fields(101, 10), 431},
      {"one 70 KB field", fields(1, 70 * 1024), 431},
      {"10 MB of headers", fields(10 * 1024, 1024), 431, true},
  };
  for (const auto& c : cases) {
    // Built before measuring: only the server's memory is of interest.
    const std::string full = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n" + bearer() + c.extra + "Connection: close\r\n\r\n";
    const size_t before = resident_bytes();
    Conn conn(server->port());
    // The result is not checked, because the server may refuse and close while an oversized block
    // is still on its way.
    conn.send(full);
    conn.read_to_end();
    const auto r = parse_response(conn.received());
    EXPECT_LT(resident_bytes(), before + (20u << 20)) << c.name;
    // Status 0 stands for no answer read. Only the 10 MB case may end so; elsewhere it fails the
    // next check.
    if (c.may_close_first && r.status == 0) continue;
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 431) {
      EXPECT_NE(r.body.find("limit"), std::string::npos) << c.name << ": " << r.body;
    }
  }
}

// Bytes go out at most about 50 ms apart, so no single gap comes near the 500 ms limit; only a
// deadline over the whole header block ends this connection. The text would take more than 11
// seconds at that pace and never reaches its closing blank line.
TEST_F(ServeTest, AClientThatTricklesItsHeadersIsClosed) {
  ServeOptions options;
  options.header_timeout = std::chrono::milliseconds(500);
  start(options);
  Conn slow(server->port());
  const std::string request = "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: " + std::string(200, 's');
  const auto t0 = Clock::now();
  bool closed = false;
  for (size_t i = 0; i < request.size() && Clock::now() - t0 < std::chrono::seconds(10); ++i) {
    if (!slow.send(request.substr(i, 1))) {
      closed = true;
      break;
    }
    // Serves as the pause between bytes and also notices a close, since a socket whose peer has
    // closed polls as readable.
    pollfd p{slow.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      closed = slow.read_to_end();
      break;
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(slow.received(), "");  // closed without an answer
  EXPECT_EQ(ipc("get_settings", "{}").status, 200);
}

TEST_F(ServeTest, AThousandEventStreamsLeaveCommandsAnswered) {
  // A thousand streams need about 2000 descriptors, more than the common soft limit of 1024, so
  // this comes before any connection.
  platform::raise_open_file_limit();  // both ends of every connection live in this process
  start();
  const std::string request = "GET /events HTTP/1.1\r\nHost: " + host() + "\r\n" + bearer() + "\r\n";
  std::vector<std::unique_ptr<Conn>> tabs;
  for (int i = 0; i < 1000; ++i) {
    tabs.push_back(std::make_unique<Conn>(server->port()));
    ASSERT_TRUE(tabs.back()->connected()) << i;
    tabs.back()->send(request);
  }
  // Waiting for every greeting makes the count below exact and keeps the later event from being
  // sent before a stream is set up.
  for (auto& tab : tabs) ASSERT_TRUE(tab->read_until(": connected\n\n"));
  EXPECT_EQ(server->event_streams(), 1000u);

  // The target is 100 ms (bench/serve_load_bench.cc measures it); a shared
  // machine gets a wide margin here.
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    EXPECT_EQ(ipc("get_settings", "{}").status, 200);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  }
  app.events.emit("vault-changed", {{"n", 1}});
  for (size_t i = 0; i < tabs.size(); i += 97) EXPECT_TRUE(tabs[i]->read_until("\"n\":1")) << i;
}

TEST_F(ServeTest, DeeplyNestedArgumentsAre400AndTheServerLives) {
  start();
  // The outer object is one level, so depth - 1 arrays go inside it: nested(3) is {"a":[[]]}. The
  // last accepted depth is 512.
  auto nested = [](size_t depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"512 levels", nested(512), 200},
      {"513 levels", nested(513), 400},
      {"100 000 levels", nested(100000), 400},
      {"brackets inside strings do not count", "{\"a\":\"" + std::string(100000, '[') + "\"}", 200},
  };
  for (const auto& c : cases) {
    const auto r = ipc("get_settings", c.body);
    ASSERT_EQ(r.status, c.status) << c.name;
    if (c.status == 400) {
      const std::string error = Json::parse(r.body)["error"];
      EXPECT_NE(error.find("嵌套超过 512 层"), std::string::npos) << c.name << ": " << error;
    }
  }
  EXPECT_EQ(ipc("get_settings", "{}").status, 200);
}

TEST(ServeRequestJson, EmptyBodyMeansNoArguments) {
  EXPECT_TRUE(serve::parse_request_json(" ").is_object());
  EXPECT_THROW(serve::parse_request_json(std::string(600, '[') + std::string(600, ']')), JsonInputError);
}

// What `ondrix serve` gave a fake browser opener placed first on PATH.
struct OpenerRun {
  std::string printed;      // the first line on standard output
  std::string arguments;    // one a line
  std::string page_mode;    // of the file it was given, while serving ("600")
  std::string page;         // that file's text
  bool page_left = true;    // the file still exists once serving ended
  int exit_status = -1;
};

// Runs the serve command with a PATH that finds the script first, collects what the script saw,
// then stops the server. If the spawn fails, the failing defaults come back.
OpenerRun run_with_fake_opener(const testing::TempDir& dir) {
  const auto bin = dir / "bin";
  const auto out_dir = dir / "opener";
  std::filesystem::create_directories(out_dir);
  // It records its arguments, then the mode and text of the file it was
  // given, and marks the end last so the test never reads a half.
  testing::write_text(bin / "xdg-open", "#!/bin/sh\n"
                                        "cd '" + out_dir.string() + "'\n"
                                        "printf '%s\\n' \"$@\" > args\n"
                                        "stat -c %a \"$1\" > mode\n"
                                        "cat \"$1\" > page\n"
                                        "touch done\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("PATH=", 0) != 0) env_text.emplace_back(*e);
  env_text.push_back("PATH=" + bin.string() + ":/usr/bin:/bin");
  // The pointers lead into env_text, so they are taken only after its last push_back, which could
  // move the strings. posix_spawn needs the closing null.
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  OpenerRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = ONDRIX_BIN, sub = "serve", port_flag = "--port", port = "0";
  char* argv[] = {exe.data(), sub.data(), port_flag.data(), port.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data());
  // The parent also closes its write end, so that a child that dies early gives end of file and
  // stops the read loop.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return run;
  }
  for (int i = 0; i < 3000 && run.printed.find('\n') == std::string::npos; ++i) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    run.printed.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  run.printed = run.printed.substr(0, run.printed.find('\n'));
  // The server must stay up until the script has copied the page, because the file is removed when
  // serving ends.
  for (int i = 0; i < 1000 && !std::filesystem::exists(out_dir / "done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.arguments = testing::read_text(out_dir / "args");
  run.page_mode = testing::read_text(out_dir / "mode");
  run.page = testing::read_text(out_dir / "page");

  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // waitpid with WNOHANG returns 0 while the child runs. After about 20 seconds it is killed, and
  // a death by signal is reported as -1.
  for (int i = 0; i < 2000 && done == 0; ++i) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // An empty path gives false, just as a removed file does, so the caller first has to check that
  // arguments were recorded.
  const std::string page_path = run.arguments.substr(0, run.arguments.find('\n'));
  run.page_left = !page_path.empty() && std::filesystem::exists(page_path);
  return run;
}

TEST(ServeLaunch, TheBrowserIsOpenedOnAnOwnerOnlyFileNeverOnTheToken) {
  testing::IsolatedConfig config;
  testing::TempDir dir;
  const OpenerRun run = run_with_fake_opener(dir);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.printed, m,
                               std::regex(R"(Ondrix is serving (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})))")))
      << run.printed;
  const std::string url = m[1], port = m[2], token = m[3];
  ASSERT_FALSE(run.arguments.empty());
  // Other users can often see command line arguments in a process list, so the token may stand in
  // the file but not here.
  EXPECT_EQ(run.arguments.find(token), std::string::npos) << run.arguments;
  // Comparing the whole text, with its one newline, also proves that the script got exactly one
  // argument.
  EXPECT_EQ(run.arguments, (config.home() / "runtime" / "ondrix" / ("serve-" + port + "-open.html")).string() + "\n");
  EXPECT_EQ(run.page_mode, "600\n");
  EXPECT_NE(run.page.find(url), std::string::npos) << run.page;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(run.page_left);  // removed when serving ended
}

TEST(ServeLaunch, TheLaunchPageIsOwnerOnlyAndForwardsToTheAddress) {
  testing::IsolatedConfig config;
  const std::string url = "http://127.0.0.1:4321/?token=" + std::string(64, 'a');
  struct Case {
    const char* name;
    bool runtime_dir;
  };
  // The first pass expects the page under XDG_RUNTIME_DIR, the second, with the variable removed,
  // in the data folder. The environment belongs to the whole process, so the value is put back
  // after the loop.
  for (const Case c : {Case{"runtime folder", true}, Case{"data folder", false}}) {
    if (c.runtime_dir)
      ::setenv("XDG_RUNTIME_DIR", (config.home() / "runtime").c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    const auto page = serve::write_launch_page(url, 4321);
    ASSERT_TRUE(page) << c.name;
    EXPECT_EQ(page->parent_path(), c.runtime_dir ? config.home() / "runtime" / "ondrix"
                                                 : config.home() / "data" / "com.ondrix.app")
        << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(page->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    const std::string html = testing::read_text(*page);
    EXPECT_NE(html.find("content=\"0;url=" + url + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"" + url + "\""), std::string::npos) << html;
  }
  ::setenv("XDG_RUNTIME_DIR", (config.home() / "runtime").c_str(), 1);
}

}  // namespace
}  // namespace ondrix
