/*
 * Serve mode is exercised from three sides: HTTP requests over loopback to a server in this
 * process, an EventStream fed directly by an EventBus, and the real binary started as a child. In
 * the fixture tests start() has to come first, since the token, port and address are read from the
 * running server. Events emitted on app.events travel through the server's open streams to the
 * clients, and a test waits for the ": connected" greeting before it emits, so that the stream is
 * in place by then.
 */
#include "app/serve/serve_server.h"

#include "app/serve/event_stream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "app/dispatcher.h"
#include "app/serve_test_support.h"
#include "build_paths.h"
#include "test_support.h"
#include "util/embedded_files.h"

extern char** environ;

namespace ondrix {
namespace {

using serve::ServeServer;
using testing::Conn;
using testing::parse_response;
using testing::ServeTest;

TEST_F(ServeTest, TokenIsLongAndSecretChecksGuardEveryRoute) {
  start();
  ASSERT_EQ(server->token().size(), 64u);
  EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/?token=" + server->token());

  const std::string port = std::to_string(server->port());
  const std::string token = server->token();
  std::string wrong = token;
  // Changes one character and keeps the length at 64, so the case fails on content and not on
  // size. Choosing between a and b makes sure that the character really differs.
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  struct Case {
    std::string name, target, headers;
    int status;
  };
  // A missing or wrong token gives 401, while a foreign Host or Origin gives 403 even with the
  // right token, which keeps out a page that reaches loopback under its own host name. Port and
  // scheme count too: port 1 or https is refused. A request without an Origin passes, as the plain
  // bearer case shows, but one without a Host does not.
  const Case cases[] = {
      {"no credentials", "/", "Host: 127.0.0.1:" + port + "\r\n", 401},
      {"no credentials on ipc", "/ipc/get_settings", "Host: 127.0.0.1:" + port + "\r\n", 401},
      {"no credentials on events", "/events", "Host: 127.0.0.1:" + port + "\r\n", 401},
      {"no credentials on vault files", "/odxasset/vault/a.png", "Host: 127.0.0.1:" + port + "\r\n", 401},
      {"wrong bearer", "/", "Host: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " + wrong + "\r\n", 401},
      {"truncated bearer", "/", "Host: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " + token.substr(1) + "\r\n", 401},
      {"wrong cookie", "/", "Host: 127.0.0.1:" + port + "\r\nCookie: odx_token=" + wrong + "\r\n", 401},
      {"wrong token URL", "/?token=" + wrong, "Host: 127.0.0.1:" + port + "\r\n", 401},
      {"bearer", "/", "Host: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " + token + "\r\n", 200},
      {"cookie among others", "/", "Host: 127.0.0.1:" + port + "\r\nCookie: a=1; odx_token=" + token + "; b=2\r\n", 200},
      {"localhost host", "/", "Host: localhost:" + port + "\r\nAuthorization: Bearer " + token + "\r\n", 200},
      {"same origin", "/", "Host: localhost:" + port + "\r\nOrigin: http://localhost:" + port + "\r\nAuthorization: Bearer " + token + "\r\n", 200},
      {"vault files not yet", "/odxasset/vault/a.png", "Host: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " + token + "\r\n", 404},
      {"foreign host", "/", "Host: evil.example:" + port + "\r\nAuthorization: Bearer " + token + "\r\n", 403},
      {"other port in host", "/", "Host: 127.0.0.1:1\r\nAuthorization: Bearer " + token + "\r\n", 403},
      {"no host", "/", "Authorization: Bearer " + token + "\r\n", 403},
      {"foreign host with token URL", "/?token=" + token, "Host: evil.example:" + port + "\r\n", 403},
      {"foreign origin", "/", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\nAuthorization: Bearer " + token + "\r\n", 403},
      {"origin on another port", "/", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:1\r\nAuthorization: Bearer " + token + "\r\n", 403},
      {"https origin", "/", "Host: 127.0.0.1:" + port + "\r\nOrigin: https://127.0.0.1:" + port + "\r\nAuthorization: Bearer " + token + "\r\n", 403},
      {"null origin", "/", "Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\nAuthorization: Bearer " + token + "\r\n", 403},
  };
  for (const auto& c : cases) {
    const auto r = request("GET", c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 401 || c.status == 403) {
      EXPECT_FALSE(r.body.empty()) << c.name;
      EXPECT_LT(r.body.size(), 200u) << c.name;
      EXPECT_EQ(r.body.find(token), std::string::npos) << c.name;
    }
  }
}

TEST_F(ServeTest, TokenUrlSetsTheCookieAndRedirectsHome) {
  start();
  const auto r = get("/?token=" + server->token());
  EXPECT_TRUE(r.status == 302 || r.status == 303) << r.status;
  // The redirect leads to an address without the token, which from then on travels in the cookie.
  // HttpOnly keeps page scripts from reading it, and SameSite=Strict keeps requests from other
  // sites from carrying it.
  EXPECT_EQ(r.header("location"), "/");
  EXPECT_EQ(r.header("set-cookie"), "odx_token=" + server->token() + "; HttpOnly; SameSite=Strict; Path=/");
  // The cookie alone then opens everything.
  EXPECT_EQ(get("/", "Cookie: odx_token=" + server->token() + "\r\n").status, 200);
}

TEST_F(ServeTest, IpcRunsCommandsThroughTheDispatcher) {
  start();
  const std::string big_string(4096, 'x');
  struct Case {
    std::string name, command, body;
    int status;
    std::string error;  // "" when the reply must be ok
  };
  // The HTTP status tells only whether the body could be read. An unknown command or a missing
  // argument still answers 200, with ok false and a message; 400 is for text that is not valid
  // JSON, including the byte 0xff, which cannot occur in UTF-8.
  const Case cases[] = {
      {"settings", "get_settings", "{}", 200, ""},
      {"empty body means no arguments", "get_settings", "", 200, ""},
      {"unknown command", "nope", "{}", 200, "Command nope not found"},
      {"bad argument", "rename_path", R"({"path":"a"})", 200,
       "invalid args `newName` for command `rename_path`: command rename_path missing required key newName"},
      {"malformed JSON", "get_settings", "{\"a\":", 400, "请求体不是有效的 JSON："},
      {"invalid UTF-8", "get_settings", "{\"a\":\"\xff\"}", 400, "请求体不是有效的 JSON："},
  };
  for (const auto& c : cases) {
    const auto r = ipc(c.command, c.body);
    ASSERT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
    const Json reply = Json::parse(r.body);
    EXPECT_EQ(reply["ok"], c.error.empty()) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(reply.contains("result")) << c.name;
    } else {
      // Only the start of the message is compared, so any detail that follows the expected text
      // may vary.
      EXPECT_EQ(reply["error"].get<std::string>().rfind(c.error, 0), 0u) << c.name << ": " << reply["error"];
    }
  }
  const Json settings = Json::parse(ipc("get_settings", "{}").body)["result"];
  ASSERT_TRUE(settings.is_object());
  // Adding or removing a setting changes this count.
  EXPECT_EQ(settings.size(), 27u);
  // The reply must match a direct dispatcher call byte for byte, including the order of keys.
  EXPECT_EQ(ipc("get_settings", "{}").body, dump_compact({{"ok", true}, {"result", dispatcher.call("get_settings").value}}));
}

TEST_F(ServeTest, BodiesOverTheLimitAre413) {
  ServeOptions options;
  options.max_body_bytes = 1024;
  start(options);
  // The text around the padding adds 10 bytes, so the bodies are 910 and 2010 bytes, on either
  // side of the 1024 limit.
  const std::string within = R"({"pad":")" + std::string(900, 'x') + "\"}";
  const std::string beyond = R"({"pad":")" + std::string(2000, 'x') + "\"}";
  EXPECT_NE(ipc("get_settings", within).status, 413);
  EXPECT_EQ(ipc("get_settings", beyond).status, 413);
  EXPECT_EQ(ipc("get_settings", "{}").status, 200);
}

TEST_F(ServeTest, EveryEventStreamReceivesEveryEventUntilItsClientLeaves) {
  start();
  const std::string request = "GET /events HTTP/1.1\r\nHost: " + host() + "\r\n" + bearer() + "\r\n";
  // Held by pointer so that this client alone can be closed halfway through the test.
  auto a = std::make_unique<Conn>(server->port());
  Conn b(server->port());
  a->send(request);
  b.send(request);
  ASSERT_TRUE(a->read_until(": connected\n\n"));
  ASSERT_TRUE(b.read_until(": connected\n\n"));
  EXPECT_NE(a->received().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_EQ(server->event_streams(), 2u);

  app.events.emit("vault-changed", {{"path", "a.md"}});
  app.events.emit("agent-delta", {{"text", "多字节"}});
  // Ends in one newline only: events that queue up together share a message, and the closing blank
  // line comes after the last of them.
  const std::string first = "data: {\"event\":\"vault-changed\",\"payload\":{\"path\":\"a.md\"}}\n";
  const std::string second = "data: {\"event\":\"agent-delta\",\"payload\":{\"text\":\"多字节\"}}\n";
  for (Conn* c : {a.get(), &b}) {
    ASSERT_TRUE(c->read_until(second));
    EXPECT_LT(c->received().find(first), c->received().find(second));
  }

  // A tab that goes away is noticed on the next write and unsubscribed.
  a.reset();
  // A write to a socket whose peer has just closed can still succeed, so ticks go on until the
  // count drops, for at most 200 rounds of 20 ms, about 4 seconds.
  for (int i = 0; i < 200 && server->event_streams() != 1; ++i) {
    app.events.emit("tick", Json::object());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(server->event_streams(), 1u);
  // The server may notice the closed tab before any tick was sent.
  app.events.emit("tick", Json::object());
  EXPECT_TRUE(b.read_until("data: {\"event\":\"tick\""));
}

TEST_F(ServeTest, StoppingEndsOpenEventStreams) {
  start();
  Conn c(server->port());
  c.send("GET /events HTTP/1.1\r\nHost: " + host() + "\r\n" + bearer() + "\r\n");
  ASSERT_TRUE(c.read_until(": connected\n\n"));
  // The client is still connected here, so stop() has to close the stream itself and cannot wait
  // for the client to leave.
  server->stop();
  EXPECT_TRUE(c.read_to_end());  // the server closed the stream
  EXPECT_EQ(server->event_streams(), 0u);
}

TEST_F(ServeTest, ClientsLeavingMidRequestLeaveTheServerServing) {
  start();
  const std::string h = "Host: " + host() + "\r\n" + bearer();
  // In order: cut off inside the headers, cut off inside a body announced as 1000 bytes, complete
  // but gone before the answer is read, an event stream, and a token address. Each Conn closes at
  // the end of its turn, so three rounds leave 15 abandoned connections.
  const std::string partial_requests[] = {
      "GET / HTTP/1.1\r\nHost: " + host(),
      "POST /ipc/get_settings HTTP/1.1\r\n" + h + "Content-Length: 1000\r\n\r\n{\"a\":",
      "POST /ipc/get_settings HTTP/1.1\r\n" + h + "Content-Length: 2\r\n\r\n{}",
      "GET /events HTTP/1.1\r\n" + h + "\r\n",
      "GET /?token=" + server->token() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& partial : partial_requests) {
      Conn c(server->port());
      c.send(partial);
    }
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ipc("get_settings", "{}").status, 200);
}

TEST_F(ServeTest, ServesThePageOrSaysItWasNotBuilt) {
  start();
  const auto files = embedded::web_assets();
  const std::string gzip = "Accept-Encoding: gzip, deflate, br\r\n";
  // A build without the web page must still answer 200 with an HTML notice. Which branch runs
  // depends on what was embedded, so one run of the test covers only one of them.
  if (files.empty()) {
    for (const char* target : {"/", "/index.html", "/notes/today"}) {
      const auto r = get(target, bearer());
      EXPECT_EQ(r.status, 200) << target;
      EXPECT_NE(r.header("content-type").find("text/html"), std::string::npos) << target;
      EXPECT_NE(r.body.find("not built"), std::string::npos) << target;
    }
  } else {
    const auto* index = embedded::find_file(files, "/index.html");
    ASSERT_NE(index, nullptr);
    for (const char* target : {"/", "/notes/today"}) {
      const auto zipped = get(target, bearer() + gzip);
      EXPECT_EQ(zipped.status, 200);
      EXPECT_EQ(zipped.header("content-encoding"), "gzip");
      EXPECT_EQ(zipped.header("cache-control"), "no-cache");
      EXPECT_EQ(zipped.body, index->gzip);
      // q=0 means that the client refuses gzip, and br is not what the files are stored in, so the
      // bytes have to be unpacked before sending.
      const auto plain = get(target, bearer() + "Accept-Encoding: gzip;q=0, br\r\n");
      EXPECT_EQ(plain.header("content-encoding"), "");
      EXPECT_EQ(plain.body, embedded::gunzip(index->gzip));
    }
    for (const auto& f : files) {
      const auto r = get(std::string(f.path), bearer() + gzip);
      EXPECT_EQ(r.status, 200) << f.path;
      EXPECT_EQ(r.header("content-type"), f.content_type) << f.path;
      EXPECT_EQ(r.body, f.gzip) << f.path;  // sent as stored, never compressed again
      if (f.path.starts_with("/assets/")) {
        EXPECT_NE(r.header("cache-control").find("max-age"), std::string::npos) << f.path;
      }
    }
  }
  EXPECT_EQ(get("/missing.js", bearer()).status, 404);
  const auto vault = get("/odxasset/vault/img/a.png", bearer());
  EXPECT_EQ(vault.status, 404);  // no such file in the open vault (tests/window/vault_asset_test.cc)
  EXPECT_EQ(vault.body, "");
}

TEST_F(ServeTest, JsonAnswersAreNeverRecompressed) {
  start();
  const auto r = request("POST", "/ipc/get_settings",
                         "Host: " + host() + "\r\n" + bearer() + "Accept-Encoding: gzip, deflate, br\r\n", "{}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-encoding"), "");
  EXPECT_TRUE(Json::parse(r.body)["ok"].get<bool>());
}

TEST(ServeEventStream, QueuesEventsWakesOnceAndDropsAClientThatFallsBehind) {
  EventBus bus;
  auto stream = std::make_unique<serve::EventStream>(bus, serve::EventStream::Limits{1024});
  int wakes = 0;
  stream->on_ready([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);  // ": connected" is ready at once
  std::string piece;
  // take returns true with an empty piece while the stream is alive but has nothing to send, and
  // false once it has ended. A caller must not treat an empty piece as the end.
  ASSERT_TRUE(stream->take(piece));
  EXPECT_EQ(piece, ": connected\n\n");
  ASSERT_TRUE(stream->take(piece));
  EXPECT_EQ(piece, "");  // nothing yet: the server waits for a wake
  bus.emit("a", 1);
  bus.emit("b", Json::array());
  EXPECT_EQ(wakes, 2);  // once per empty -> ready, not once per event
  ASSERT_TRUE(stream->take(piece));
  // Both in one message, an event per line.
  EXPECT_EQ(piece, "data: {\"event\":\"a\",\"payload\":1}\ndata: {\"event\":\"b\",\"payload\":[]}\n\n");
  // Nobody reads while more than the limit arrives: the stream ends.
  for (int i = 0; i < 20; ++i) bus.emit("big", std::string(100, 'x'));
  EXPECT_FALSE(stream->take(piece));
  stream.reset();
  bus.emit("after", nullptr);  // no listener left behind

  serve::EventStream closed(bus, {});
  int closed_wakes = 0;
  closed.on_ready([&] { ++closed_wakes; });
  closed.take(piece);
  // close() has to wake a server that is waiting for data, or it would not call take again and
  // learn of the end. The greeting gave the first wake, this gives the second.
  closed.close();
  EXPECT_EQ(closed_wakes, 2);
  EXPECT_FALSE(closed.take(piece));
}

TEST(ServeEventStream, GathersConsecutiveConsoleLinesOfOneRunAndStream) {
  EventBus bus;
  serve::EventStream stream(bus, {});
  std::string piece;
  stream.take(piece);  // ": connected"
  auto out = [&](int id, const std::string& line, bool is_stderr) {
    bus.emit("console-output", {{"id", id}, {"line", line}, {"stderr", is_stderr}});
  };
  // A line joins the batch before it only if run and stream both match and nothing came between.
  // The first two lines share a batch, stderr starts another, and run 2 a third. "c" matches "b"
  // in both, but console-exit lies between them, so it starts anew and the order of events is
  // kept.
  out(1, "a", false);
  out(1, "say \"多\"\t", false);
  out(1, "oops", true);
  out(2, "b", true);
  bus.emit("console-exit", {{"id", 1}, {"code", 0}});
  out(2, "c", true);
  bus.emit("console-output", {{"id", 2}, {"line", 7}});  // not a line: passed on as it is
  ASSERT_TRUE(stream.take(piece));
  EXPECT_EQ(piece,
            "data: {\"event\":\"console-output\",\"payload\":{\"id\":1,\"stderr\":false,\"lines\":[\"a\",\"say "
            "\\\"多\\\"\\t\"]}}\n"
            "data: {\"event\":\"console-output\",\"payload\":{\"id\":1,\"stderr\":true,\"lines\":[\"oops\"]}}\n"
            "data: {\"event\":\"console-output\",\"payload\":{\"id\":2,\"stderr\":true,\"lines\":[\"b\"]}}\n"
            "data: {\"event\":\"console-exit\",\"payload\":{\"id\":1,\"code\":0}}\n"
            "data: {\"event\":\"console-output\",\"payload\":{\"id\":2,\"stderr\":true,\"lines\":[\"c\"]}}\n"
            "data: {\"event\":\"console-output\",\"payload\":{\"id\":2,\"line\":7}}\n\n");

  // A batch ends at a take (the next line starts another) and grows to about kBatchBytes only.
  out(3, "x", false);
  ASSERT_TRUE(stream.take(piece));
  const std::string line(1000, 'y');
  for (int i = 0; i < 100; ++i) out(3, line, false);
  ASSERT_TRUE(stream.take(piece));
  size_t batches = 0, lines = 0;
  // Finds each batch by its "data: " prefix, six characters, and parses the rest up to the
  // newline. ++at moves past the current match, and the lines hold only y, so the prefix cannot
  // turn up inside one.
  for (size_t at = 0; (at = piece.find("data: ", at)) != std::string::npos; ++at) {
    const size_t end = piece.find('\n', at);
    const Json message = Json::parse(piece.substr(at + 6, end - at - 6));
    EXPECT_LE(end - at, serve::EventStream::kBatchBytes + line.size() + 100);
    lines += message["payload"]["lines"].size();
    ++batches;
  }
  EXPECT_EQ(lines, 100u);
  // Follows from kBatchBytes and from 100 lines of 1000 characters; changing either can change it.
  EXPECT_EQ(batches, 4u);
}

// The real binary: the first line names the address, the token opens it, and
// SIGTERM ends it with status 0.
TEST_F(ServeTest, ServeCommandPrintsTheAddressAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Port 0 leaves the choice of a free port to the system, so the real one is taken from the
  // printed address. --no-open keeps the run from opening a browser.
  std::string bin = ONDRIX_BIN, sub = "serve", port_flag = "--port", port = "0", no_open = "--no-open";
  char* argv[] = {bin.data(), sub.data(), port_flag.data(), port.data(), no_open.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  std::string line;
  for (int i = 0; i < 3000 && line.find('\n') == std::string::npos; ++i) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  std::smatch m;
  // The match keeps iterators into this string, so it needs a name and has to outlive every use of
  // m.
  const std::string first = line.substr(0, line.find('\n'));
  const bool matched =
      std::regex_match(first, m, std::regex(R"(Ondrix is serving http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))"));
  // Not an ASSERT, because returning here would leave the child running: it is stopped and reaped
  // only further down.
  EXPECT_TRUE(matched) << first;
  if (matched) {
    const std::string port_text = m[1];
    Conn c(static_cast<uint16_t>(std::stoi(port_text)));
    c.send("GET /?token=" + m[2].str() + " HTTP/1.1\r\nHost: 127.0.0.1:" + port_text + "\r\nConnection: close\r\n\r\n");
    c.read_to_end();
    EXPECT_EQ(parse_response(c.received()).status, 303);
  }

  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // Polls for up to about 20 seconds, since waitpid with WNOHANG returns 0 while the child runs. A
  // child that outlasts this is killed and reaped before the test fails, so none is left behind.
  for (int i = 0; i < 2000 && done == 0; ++i) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "serve did not stop on SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ondrix
