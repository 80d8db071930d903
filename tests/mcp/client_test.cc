/*
 * Drives McpClient and CallWindow against a real child process, the fixture server, whose mode and
 * tool list choose the behaviour under test. A typical case starts a client, which performs the
 * handshake, then lists or calls tools and compares the returned text or the McpError message. The
 * CallWindow cases borrow a client, queue calls whose callbacks write into local containers, and
 * read those containers once drain() has returned. Time checks have wide margins: they tell a
 * prompt failure from a wait for some limit and do not measure speed.
 */
#include "mcp/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "mcp/call_window.h"
#include "mcp/mcp_fixture.h"
#include "test_support.h"

namespace ondrix::mcp {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::fixture_server;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> names(const std::vector<McpTool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

// Runs fn and returns the message of the McpError it throws, or a fixed text that no test expects,
// so a call that wrongly succeeds shows up as a string mismatch. Any other exception type passes
// through and fails the test by itself.
std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const McpError& e) {
    return e.what();
  }
  return "(no failure)";
}

struct HandshakeCase {
  const char* mode;
  const char* server_name;
};

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

// Log lines, notifications and the server's own requests on its output never
// disturb the answers; without serverInfo the configuration's name stays.
TEST_P(Handshake, ListsToolsInTheServersOrder) {
  auto client = McpClient::start(fixture_server(GetParam().mode));
  EXPECT_EQ(client->server_name(), GetParam().server_name);
  const auto tools = client->list_tools();
  EXPECT_EQ(names(tools),
            (std::vector<std::string>{"list_files", "read_file", "write_file", "delete_file", "make_dir"}));
  EXPECT_EQ(tools[0].description, "does list");
  // Later requests still pair with their own answers.
  EXPECT_EQ(client->call_tool("list_files", Json::object(), milliseconds(5000)).substr(0, 1), "[");
  client->shutdown();
}

INSTANTIATE_TEST_SUITE_P(Mcp, Handshake,
                         ::testing::Values(HandshakeCase{"good", "fixture-server"},
                                           HandshakeCase{"log", "fixture-server"},
                                           HandshakeCase{"chatty", "fixture-server"},
                                           HandshakeCase{"no-info", "fixture-config"}),
                         [](const auto& info) {
                           std::string n = info.param.mode;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "no-info" is registered as "no_info".
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(McpClient, AnswerWithATextIdIsAMismatch) {
  auto client = McpClient::start(fixture_server("text-id"));
  // start() lies outside failure_of, so the handshake must still succeed in this mode and the
  // mismatch must come from the list request.
  EXPECT_EQ(failure_of([&] { client->list_tools(); }), "MCP 响应 id 不匹配");
}

TEST(McpClient, ServerThatExitsDuringTheHandshakeFailsAtOnceWithItsStatusAndStderr) {
  const auto started = Clock::now();
  const std::string error = failure_of([] { McpClient::start(fixture_server("exit-handshake")); });
  // Well before the 30-second handshake limit, even on a loaded machine.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  EXPECT_THAT(error, StartsWith("MCP 服务已退出（initialize）：退出码 3"));
  EXPECT_THAT(error, HasSubstr("标准错误：loading store | fatal: store is locked"));
  // Separate stderr lines are joined with " | ", which keeps the whole message on one line.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(McpClient, ProgramThatCannotStartNamesTheCommand) {
  // A path that does not exist, an empty command and a bare name that cannot be found must all end
  // in the same error. With the empty command the message stops right after the colon.
  for (const std::string command : {"/no/such/server", "", "no-such-mcp-server-here"}) {
    mcp::McpServerConfig c;
    c.command = command;
    EXPECT_EQ(failure_of([&] { McpClient::start(c); }), "无法启动 MCP 服务：" + command);
  }
}

TEST(McpClient, PassesTheExtraEnvironment) {
  auto config = fixture_server("good", {"--tools", "show:env"});
  // One variable is new and the other replaces a value the child would normally inherit, so env
  // has to override the environment as well as add to it.
  config.env = Json{{"ODX_FIXTURE_VALUE", "from config"}, {"HOME", "/replaced"}};
  auto client = McpClient::start(config);
  EXPECT_EQ(client->call_tool("show", Json{{"path", "ODX_FIXTURE_VALUE"}}, milliseconds(5000)), "from config");
  EXPECT_EQ(client->call_tool("show", Json{{"path", "HOME"}}, milliseconds(5000)), "/replaced");
}

TEST(McpClient, ToolOutputJoinsTextPartsAndReportsErrors) {
  auto client = McpClient::start(fixture_server("good", {"--tools", "parts:parts,broken:fail"}));
  // The image part has no text and adds nothing, so the parts "a", image and "b" give "ab" with no
  // separator.
  const Json parts = Json::array({{{"type", "text"}, {"text", "a"}}, {{"type", "image"}}, {{"type", "text"}, {"text", "b"}}});
  EXPECT_EQ(client->call_tool("parts", Json{{"content", parts}}, milliseconds(5000)), "ab");
  EXPECT_EQ(client->call_tool("parts", Json{{"content", Json::array()}}, milliseconds(5000)), "");
  // Two kinds of failure are told apart: a tool result with isError set is quoted whole after the
  // tool's name, while a call to an unknown tool comes back as a protocol error, whose object is
  // quoted instead.
  EXPECT_EQ(failure_of([&] { client->call_tool("broken", Json::object(), milliseconds(5000)); }),
            R"(工具 broken 返回错误：{"content":[{"type":"text","text":"refused"}],"isError":true})");
  EXPECT_THAT(failure_of([&] { client->call_tool("nope", Json::object(), milliseconds(5000)); }),
              StartsWith(R"(MCP 错误：{"code":-32602,)"));
}

TEST(McpClient, LateAnswerIsDiscardedByTheNextRequest) {
  auto client = McpClient::start(fixture_server("good", {"--tools", "slow:sleep,parts:parts"}));
  // The tool sleeps 300 ms against a limit of 50 ms, so this call gives up while its answer is
  // still to come.
  EXPECT_EQ(failure_of([&] { client->call_tool("slow", Json{{"ms", 300}}, milliseconds(50)); }),
            "MCP 服务响应超时（tools/call）");
  // Afterwards the late answer has been written ahead of any new one. The next call must pass over
  // it, as it is not its own, and still return "mine".
  std::this_thread::sleep_for(milliseconds(600));
  const Json one = Json::array({{{"type", "text"}, {"text", "mine"}}});
  EXPECT_EQ(client->call_tool("parts", Json{{"content", one}}, milliseconds(5000)), "mine");
}

TEST(McpClient, ServerThatStopsReadingTimesOutInsteadOfBlockingTheWriter) {
  auto client = McpClient::start(fixture_server("deaf"));
  client->list_tools();
  const auto started = Clock::now();
  // 4 << 20 is 4,194,304 bytes. Once the pipe is full a plain blocking write would hang, so the
  // 300 ms limit has to cover sending the request as well as waiting for the answer.
  const std::string big(4 << 20, 'x');  // far more than a pipe holds
  EXPECT_EQ(failure_of([&] { client->call_tool("write_file", Json{{"content", big}}, milliseconds(300)); }),
            "MCP 服务响应超时（tools/call）");
  // The server sleeps a minute: returning well before shows the writer was not blocked.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
}

TEST(McpClient, TalkativeStderrNeverBlocksTheServer) {
  // 1,048,576 bytes of stderr exceed what a pipe buffers by default, so the server gets as far as
  // answering only if the client keeps draining that stream.
  auto client = McpClient::start(fixture_server("good", {"--stderr-bytes", "1048576"}));
  EXPECT_EQ(client->list_tools().size(), 5u);
}

TEST(McpClient, RequestsAfterShutdownFailWithoutWaiting) {
  auto client = McpClient::start(fixture_server("good"));
  client->shutdown();
  client->shutdown();  // harmless when repeated
  // The expected text is the write error and not the timeout: a request after shutdown ends when
  // it is sent.
  EXPECT_EQ(failure_of([&] { client->list_tools(); }), "写入 MCP 服务失败（进程可能已退出）");
}

// Calls kept in flight are matched to their answers by id, whatever the
// order they come in; a failing call in the middle fails alone.
TEST(CallWindow, MatchesAnswersThatComeNewestFirst) {
  auto client = McpClient::start(fixture_server("reorder", {"--tools", "echo:parts,refuse:fail", "--hold", "4"}));
  // The window is as wide as the server's --hold, so the first four calls are all out before one
  // is answered. With a narrower window call 3 could not be sent before an earlier one ended, and
  // the order checked below could not arise.
  CallWindow window(*client, 4);
  std::vector<int> ended;
  std::map<int, CallOutcome> outcomes;
  for (int i = 0; i < 7; ++i) {
    const Json content = Json::array({{{"type", "text"}, {"text", "n" + std::to_string(i)}}});
    // i is captured by value because the callback can run after the loop has moved on. The
    // containers are captured by reference and must live until drain() has returned.
    window.call(i == 2 ? "refuse" : "echo", Json{{"content", content}}, milliseconds(10'000), [&, i](CallOutcome o) {
      ended.push_back(i);
      outcomes[i] = std::move(o);
    });
  }
  window.drain();
  ASSERT_EQ(ended.size(), 7u);
  // The server answers the first four together, newest first.
  EXPECT_EQ(std::vector<int>(ended.begin(), ended.begin() + 4), (std::vector<int>{3, 2, 1, 0}));
  for (int i = 0; i < 7; ++i) {
    if (i == 2) {
      EXPECT_FALSE(outcomes[i].ok);
      EXPECT_THAT(outcomes[i].text, StartsWith("工具 refuse 返回错误："));
    } else {
      EXPECT_TRUE(outcomes[i].ok) << outcomes[i].text;
      EXPECT_EQ(outcomes[i].text, "n" + std::to_string(i));
    }
  }
  // The window leaves the client as it was: a plain request still works.
  EXPECT_EQ(client->call_tool("echo", Json{{"content", Json::array()}}, milliseconds(10'000)), "");
}

// A server that exits with calls in flight fails each of them at once,
// saying how it ended; answers that came before still count.
TEST(CallWindow, ServerExitFailsTheCallsInFlight) {
  auto client = McpClient::start(fixture_server("good", {"--tools", "echo:parts,quit:exit"}));
  CallWindow window(*client, 8);
  std::map<int, CallOutcome> outcomes;
  const auto started = Clock::now();
  for (int i = 0; i < 3; ++i) {
    const Json content = Json::array({{{"type", "text"}, {"text", "n" + std::to_string(i)}}});
    // Call 0 is echoed, call 1 makes the server exit and call 2 is left without an answer. The
    // 30-second limit of each call is longer than the 10 seconds allowed below, so failing by
    // timeout would not pass.
    window.call(i == 1 ? "quit" : "echo", Json{{"content", content}}, milliseconds(30'000),
                [&, i](CallOutcome o) { outcomes[i] = std::move(o); });
  }
  window.drain();
  EXPECT_LT(Clock::now() - started, milliseconds(10'000));
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].ok);
  EXPECT_EQ(outcomes[0].text, "n0");
  // The call that caused the exit and the one behind it both report the exit status and the
  // server's last words.
  for (int i : {1, 2}) {
    EXPECT_FALSE(outcomes[i].ok);
    EXPECT_THAT(outcomes[i].text, HasSubstr("退出码 5"));
    EXPECT_THAT(outcomes[i].text, HasSubstr("quitting now"));
  }
}

TEST(McpClient, ToolOutputText) {
  // A value that is no object and an object without "content" both give empty text. In the third
  // input the text part without a "text" member and the bare 7 are passed over, which leaves "x";
  // malformed output must not throw.
  EXPECT_EQ(tool_output_text(Json("plain")), "");
  EXPECT_EQ(tool_output_text(Json::object()), "");
  EXPECT_EQ(tool_output_text(Json::parse(R"({"content":[{"type":"text","text":"x"},{"type":"text"},7]})")), "x");
}

}  // namespace
}  // namespace ondrix::mcp
