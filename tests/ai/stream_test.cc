// Streamed agent replies against a local provider that streams, fails and stalls.
#include "ai/stream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "ai/fake_provider.h"
#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::ai {
namespace {

using testing::anthropic_delta;
using testing::FakeProvider;
using testing::openai_delta;
using testing::sse;

// Collects the agent events of every job.
class AgentEvents {
 public:
  explicit AgentEvents(EventBus& bus)
      : subscription_(bus.subscribe([this](const Event& e) {
          if (!e.name.starts_with("agent-")) return;
          // The lock is needed because jobs publish while the test thread may be waiting in of()
          // or copying the list.
          std::lock_guard lock(mutex_);
          events_.push_back(e);
          changed_.notify_all();
        })) {}

  // Every event of job `id`, once its final event has arrived (or after
  // 10 s; ThreadSanitizer reads a 10 MB line several times slower).
  std::vector<Event> of(uint64_t id) {
#if defined(__SANITIZE_THREAD__)
    constexpr auto kWait = std::chrono::seconds(60);
#else
    constexpr auto kWait = std::chrono::seconds(10);
#endif
    std::unique_lock lock(mutex_);
    // When the wait runs out, the events so far are still returned, so a job that never ends shows
    // up as a failed comparison and not as a hang.
    changed_.wait_for(lock, kWait, [&] { return final_count(id) > 0; });
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.payload["id"] == id) out.push_back(e);
    return out;
  }

 private:
  // Call with `mutex_` held, as the wait in of() does; it takes no lock itself. Every event of the
  // job other than "agent-delta" counts as final, so both "agent-done" and "agent-error" end the
  // wait.
  int final_count(uint64_t id) {
    int n = 0;
    for (const auto& e : events_)
      if (e.payload["id"] == id && e.name != "agent-delta") ++n;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  // Declared last on purpose: it is constructed after the mutex, the condition variable and the
  // list that its callback uses, and destroyed before them.
  EventBus::Subscription subscription_;
};

// "delta:TEXT" / "done:TEXT" / "error:TEXT" for each event, in order.
std::vector<std::string> summary(const std::vector<Event>& events) {
  // Events under other names are left out of the summary.
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.name == "agent-delta") out.push_back("delta:" + e.payload["text"].get<std::string>());
    if (e.name == "agent-done") out.push_back("done:" + e.payload["text"].get<std::string>());
    if (e.name == "agent-error") out.push_back("error:" + e.payload["error"].get<std::string>());
  }
  return out;
}

class StreamTest : public ::testing::Test {
 protected:
  // Keeps a proxy configured in the environment from catching requests to the local server. The
  // variable is set for the whole process and is not restored afterwards.
  void SetUp() override { ::setenv("no_proxy", "127.0.0.1", 1); }
  testing::IsolatedConfig isolated_config;
  FakeProvider provider;
  AppContext app;
  // Members are destroyed in reverse order: the collector goes before the bus it subscribed to,
  // and the provider, whose destructor ends stalls and joins its server thread, goes after both.
  AgentEvents events{app.events};

  Json user(const std::string& text) { return Json::array({{{"role", "user"}, {"content", text}}}); }
};

TEST_F(StreamTest, StreamsAreBatchedAndEndWithOneFinalEvent) {
  struct Case {
    std::string name;
    std::string provider;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
    // When set, the connection drops after the chunks instead of ending the chunked body properly.
    bool cut = false;
  };
  // 5 + 10 + 12 = 27 characters. The last part is 36 bytes long, so text counted in bytes would
  // give other sums.
  const std::string d27 = "aaaaa" + std::string("0123456789") + "你好你好你好你好你好你好";
  // In the first case 5 and then 15 characters are held back, 27 go out as one delta, and the
  // remaining "xyz" is flushed at the end. A batch is not split to a fixed size, as the 30 letters
  // show. "[DONE]" does not stop the reading, so "two" joins "one" in a single delta. In the split
  // case the key "content" itself is divided between two writes and has to be joined before
  // parsing. A dropped connection counts as an error only if no text came before it.
  const Case cases[] = {
      {"5+10+12 then 3",
       "openai",
       {openai_delta("aaaaa"), openai_delta("0123456789"), openai_delta("你好你好你好你好你好你好"),
        openai_delta("xyz"), "data: [DONE]\n\n"},
       {"delta:" + d27, "delta:xyz", "done:" + d27 + "xyz"}},
      {"one piece longer than a batch is sent whole",
       "openai",
       {openai_delta(std::string(30, 'L'))},
       {"delta:" + std::string(30, 'L'), "done:" + std::string(30, 'L')}},
      {"data after [DONE] still counts",
       "openai",
       {openai_delta("one"), "data: [DONE]\n\n", openai_delta("two")},
       {"delta:onetwo", "done:onetwo"}},
      {"lines split across writes, CRLF, comments and foreign lines",
       "openai",
       {": comment\r\nevent: x\r\ndata: {\"choices\":[{\"delta\":{\"con", "tent\":\"ab\"}}]}\r\n\r\n",
        "data: not json\n", "data:{\"choices\":[]}\n", "data:   \n", "Data: {}\n", openai_delta("c")},
       {"delta:abc", "done:abc"}},
      {"anthropic ignores other event types and deltas without text",
       "anthropic",
       {"event: message_start\n", sse({{"type", "message_start"}, {"message", {{"content", "no"}}}}),
        anthropic_delta("Hel"), sse({{"type", "content_block_delta"}, {"delta", {{"type", "input_json_delta"}}}}),
        sse({{"type", "ping"}, {"delta", {{"text", "no"}}}}), anthropic_delta("lo"),
        sse({{"type", "message_stop"}})},
       {"delta:Hello", "done:Hello"}},
      {"only empty deltas",
       "openai",
       {openai_delta(""), openai_delta(""), "data: [DONE]\n\n"},
       {"error:AI 返回内容为空（流中断或被安全策略拦截）"}},
      {"a line that is not UTF-8 ends the reading",
       "openai",
       {openai_delta("kept"), "data: \xff\n", openai_delta("lost")},
       {"delta:kept", "done:kept"}},
      {"an endless data line is cut and ignored; the stream goes on",
       "openai",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(10 << 20, 'x'), "\"}}]}\n",
        openai_delta("after")},
       {"delta:after", "done:after"}},
      {"cut off after text keeps the text",
       "openai",
       {openai_delta("partial answer")},
       {"delta:partial answer", "done:partial answer"},
       true},
      {"cut off before any text",
       "openai",
       {": nothing yet\n"},
       {"error:AI 返回内容为空（流中断或被安全策略拦截）"},
       true},
  };
  for (const auto& c : cases) {
    provider.reply({.content_type = "text/event-stream", .stream = true, .chunks = c.chunks,
                    .cut_after_chunks = c.cut});
    const uint64_t id = start_stream(app.events, provider.settings(c.provider), user("q"), "sys");
    // The whole sequence is compared, so an extra delta or a second final event among the
    // collected ones fails the case.
    EXPECT_EQ(summary(events.of(id)), c.expected) << c.name;
    // Checked right after the final event has arrived, so a job must leave the registry before it
    // publishes that event.
    EXPECT_FALSE(stream_registered(id)) << c.name;
  }
}

// A reply is held whole for "agent-done": past its cap the reading ends
// there, the reply marked as cut, and no event grows beyond the cap.
TEST_F(StreamTest, AReplyStopsAtItsCap) {
  // The JSON around the text has to fit under the line cap as well. A longer piece would be cut by
  // the line splitter and ignored, and the reply would never grow to its own cap.
  const std::string piece(60 * 1024, 'y');  // under the line cap
  std::vector<std::string> chunks;
  // Sends at least two pieces more than the cap allows, so the cap is passed well before the
  // stream ends by itself.
  for (size_t sent = 0; sent < kMaxReplyBytes + 2 * piece.size(); sent += piece.size())
    chunks.push_back(openai_delta(piece));
  provider.reply({.content_type = "text/event-stream", .stream = true, .chunks = chunks});
  const uint64_t id = start_stream(app.events, provider.settings(), user("q"), "sys");
  const auto all = events.of(id);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().name, "agent-done");
  const auto text = all.back().payload["text"].get<std::string>();
  // The text is cut at exactly the cap, even in the middle of a piece, and the marker is added on
  // top of it.
  EXPECT_EQ(text, std::string(kMaxReplyBytes, 'y') + "…");
  // The 64 bytes leave room for the JSON keys, the id and the marker around a full reply. Deltas
  // are held to the same limit.
  for (const auto& e : all) EXPECT_LE(dump_compact(e.payload).size(), kMaxReplyBytes + 64) << e.name;
}

// "agent-done" carries the token counts when the stream reports them, and
// nothing of the kind when it does not (the page then estimates).
TEST_F(StreamTest, DoneCarriesTheUsageTheStreamReports) {
  // A null here means that the event must not have a `usage` key at all.
  const Json no_usage = nullptr;
  struct Case {
    std::string name;
    std::string provider;
    std::vector<std::string> chunks;
    Json usage;
  };
  // For anthropic the input is 40 + 2 cached = 42, while the output is the last reported count: 15
  // replaces the earlier 1 and 9 and is not added to them. For openai a null `usage` is passed
  // over until real counts come. The string "12" and the negative -1 are both rejected, which
  // leaves no usage to report. Usage in a "ping" event is ignored even though its fields look
  // right.
  const Case cases[] = {
      {"openai: the last chunk has no choices, only usage",
       "openai",
       {openai_delta("hi"), sse({{"choices", Json::array()}, {"usage", {{"prompt_tokens", 120}, {"completion_tokens", 7}}}}),
        "data: [DONE]\n\n"},
       {{"input", 120}, {"output", 7}}},
      {"openai: a null usage on every chunk, then the counts",
       "openai",
       {sse({{"choices", {{{"delta", {{"content", "hi"}}}}}}, {"usage", nullptr}}),
        sse({{"choices", Json::array()}, {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 1}}}})},
       {{"input", 5}, {"output", 1}}},
      {"openai: no usage at all", "openai", {openai_delta("hi")}, no_usage},
      {"openai: counts that are not numbers are not counts",
       "openai",
       {openai_delta("hi"), sse({{"usage", {{"prompt_tokens", "12"}, {"completion_tokens", -1}}}})},
       no_usage},
      {"anthropic: input from message_start (cached input counted), output from the last message_delta",
       "anthropic",
       {sse({{"type", "message_start"},
             {"message", {{"usage", {{"input_tokens", 40}, {"cache_read_input_tokens", 2}, {"output_tokens", 1}}}}}}),
        anthropic_delta("hi"), sse({{"type", "message_delta"}, {"usage", {{"output_tokens", 9}}}}),
        sse({{"type", "message_delta"}, {"usage", {{"output_tokens", 15}}}}), sse({{"type", "message_stop"}})},
       {{"input", 42}, {"output", 15}}},
      {"anthropic: usage outside message_start and message_delta is not taken",
       "anthropic",
       {anthropic_delta("hi"), sse({{"type", "ping"}, {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}})},
       no_usage},
  };
  for (const auto& c : cases) {
    provider.reply({.content_type = "text/event-stream", .stream = true, .chunks = c.chunks});
    const uint64_t id = start_stream(app.events, provider.settings(c.provider), user("q"), "sys");
    const auto all = events.of(id);
    // The next lines use the last event, so an empty list has to end the test here.
    ASSERT_FALSE(all.empty()) << c.name;
    const Event& done = all.back();
    ASSERT_EQ(done.name, "agent-done") << c.name;
    EXPECT_EQ(done.payload["text"], "hi") << c.name;
    if (c.usage.is_null()) {
      // The key is absent, not null or zero, so a reader can tell "not reported" from a real
      // count.
      EXPECT_FALSE(done.payload.contains("usage")) << c.name;
    } else {
      EXPECT_EQ(done.payload["usage"], c.usage) << c.name;
      // The names are collected to show that the payload holds these three keys and nothing else.
      std::vector<std::string> keys;
      for (auto& [k, v] : done.payload.items()) keys.push_back(k);
      EXPECT_EQ(keys, (std::vector<std::string>{"id", "text", "usage"})) << c.name;
    }
  }
}

TEST_F(StreamTest, ErrorStatusesReportTheDetail) {
  // The limit is 300 characters, so the final 还有 is dropped. Counted in bytes, the text would end
  // after three Chinese characters and one byte of the fourth.
  const std::string long_text = std::string(290, 'x') + "超过三百个字符的部分还有";  // 302 characters
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    std::string error;
  };
  // The detail is taken from `error.message`, then from a top-level `message`. In the last case
  // `error` is a string and not an object, so neither applies and the raw body is shown.
  const Case cases[] = {
      {429, "text/plain", "Too Many Requests", "AI 服务返回 429：Too Many Requests"},
      {429, "text/plain", long_text, "AI 服务返回 429：" + std::string(290, 'x') + "超过三百个字符的部分"},
      {401, "application/json", R"({"error":{"message":"invalid key"}})", "AI 服务返回 401：invalid key"},
      {500, "application/json", R"({"message":"top"})", "AI 服务返回 500：top"},
      {500, "application/json", R"({"error":"text"})", R"(AI 服务返回 500：{"error":"text"})"},
  };
  for (const auto& c : cases) {
    provider.reply({.status = c.status, .content_type = c.content_type, .body = c.body});
    const uint64_t id = start_stream(app.events, provider.settings(), user("q"), "sys");
    // A failed request gives one error event and no delta before it.
    EXPECT_EQ(summary(events.of(id)), std::vector<std::string>{"error:" + c.error});
  }
}

TEST_F(StreamTest, RequestBodiesKeepOnlyUserAndAssistantMessages) {
  provider.reply({.content_type = "text/event-stream", .stream = true, .chunks = {openai_delta("x")}});
  // Only the exact roles "user" and "assistant" may reach the provider. "User" is dropped because
  // of its capital letter, and the old system message gives way to the system text passed to
  // start_stream.
  const Json conversation = Json::array({{{"role", "system"}, {"content", "old system"}},
                                         {{"role", "user"}, {"content", "u1"}},
                                         {{"role", "tool"}, {"content", "t"}},
                                         {{"role", "assistant"}, {"content", "a1"}},
                                         {{"role", "User"}, {"content", "wrong case"}}});
  const Json kept = Json::array({{{"role", "user"}, {"content", "u1"}}, {{"role", "assistant"}, {"content", "a1"}}});
  struct Case {
    std::string provider;
    std::string path;
    // nlohmann::json keeps object keys sorted, so comparing with this type ignores the order in
    // which the request wrote them.
    nlohmann::json body;
  };
  // An empty system text is still sent: openai gets it as the first message, anthropic as a
  // separate `system` field. The openai body also asks for usage in the stream, which supplies the
  // counts for "agent-done".
  const Case cases[] = {
      {"openai", "/v1/chat/completions",
       {{"model", "test-model"},
        {"messages", nlohmann::json::parse(
                         R"([{"role":"system","content":""},{"role":"user","content":"u1"},{"role":"assistant","content":"a1"}])")},
        {"stream_options", {{"include_usage", true}}},
        {"stream", true}}},
      {"anthropic", "/v1/messages",
       {{"model", "test-model"}, {"messages", nlohmann::json::parse(kept.dump())}, {"system", ""},
        {"max_tokens", 8192}, {"stream", true}}},
  };
  for (const auto& c : cases) {
    const uint64_t id = start_stream(app.events, provider.settings(c.provider), conversation_messages(conversation), "");
    // The result is not needed, but the wait is: the provider records a request before it answers,
    // so after the final event back() is the request of this job.
    events.of(id);
    auto req = provider.requests().back();
    EXPECT_EQ(req.path, c.path);
    EXPECT_EQ(nlohmann::json::parse(req.body), c.body) << c.provider;
  }
}

TEST_F(StreamTest, CancelEndsAStalledStreamWithinASecond) {
  // The nine characters are too few to fill a batch, so they are still pending when the cancel
  // comes.
  provider.reply({.content_type = "text/event-stream", .stream = true, .chunks = {openai_delta("some text")},
                  .stall_after_chunks = true});
  Dispatcher dispatcher(app);
  // The command takes no settings as arguments, so the address and key of the local server have to
  // be saved first.
  config::save_settings(provider.settings());
  auto started = dispatcher.call("agent_chat_stream", {{"messages", user("q")}, {"system", "s"}});
  ASSERT_TRUE(started.ok) << started.error();
  const uint64_t id = started.value.get<uint64_t>();
  // Makes sure the job has really reached the server, so that the cancel meets an open stream and
  // not a job still starting.
  ASSERT_TRUE(provider.wait_for_requests(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the text has arrived; now silence
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dispatcher.call("agent_cancel", {{"id", id}}).value, nullptr);
  auto got = summary(events.of(id));
  // The server stays silent until the fixture is destroyed, so an ending this early can only come
  // from the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(got, std::vector<std::string>{"error:已取消"});  // pending text is not reported
  EXPECT_FALSE(stream_registered(id));
  // Cancelling a finished or unknown job does nothing.
  EXPECT_TRUE(dispatcher.call("agent_cancel", {{"id", id}}).ok);
  EXPECT_TRUE(dispatcher.call("agent_cancel", {{"id", 999999999}}).ok);
}

TEST_F(StreamTest, CommandRefusesMissingKeysAndBadMessagesWithoutTakingAnId) {
  Dispatcher dispatcher(app);
  auto s = provider.settings();
  // A key made only of spaces counts as missing.
  s.ai_api_key = "  ";
  config::save_settings(s);
  auto no_key = dispatcher.call("agent_chat_stream", {{"messages", user("q")}, {"system", "s"}});
  EXPECT_EQ(no_key.error(), "未配置 AI API Key，请到 设置 → AI 中填写");
  // The message has a role but no `content`, so the arguments are refused before a job is started.
  auto bad = dispatcher.call("agent_chat_stream", {{"messages", {{{"role", "user"}}}}, {"system", "s"}});
  EXPECT_EQ(bad.error().rfind("invalid args `messages` for command `agent_chat_stream`: ", 0), 0u) << bad.error();

  // A job whose thread cannot start ends at once and leaves nothing behind.
  auto fail = [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category(), "no threads"); };
  // start_stream does not pass the exception on. It still returns an id, and the failure arrives
  // as that job's error event.
  const uint64_t first = start_stream(app.events, provider.settings(), user("q"), "s", fail);
  auto got = summary(events.of(first));
  ASSERT_EQ(got.size(), 1u);
  // Only the prefix is compared, because the rest comes from the thrown system error and its
  // wording varies between platforms.
  EXPECT_EQ(got[0].rfind("error:AI 线程启动失败：", 0), 0u) << got[0];
  EXPECT_FALSE(stream_registered(first));
  // The refusals above took no id.
  provider.reply({.content_type = "text/event-stream", .stream = true, .chunks = {openai_delta("x")}});
  // Replaces the blank key saved at the start, which would make the command refuse again.
  config::save_settings(provider.settings());
  auto next = dispatcher.call("agent_chat_stream", {{"messages", user("q")}, {"system", "s"}});
  EXPECT_EQ(next.value, first + 1);
  // Waits for the last job to end before the dispatcher and the fixture are torn down.
  events.of(first + 1);
}

}  // namespace
}  // namespace ondrix::ai
