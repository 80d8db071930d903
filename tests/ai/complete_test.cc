// The one-shot AI call and the `ai_chat` command against a local provider.
#include "ai/complete.h"

#include <gtest/gtest.h>

#include <future>

#include "ai/fake_provider.h"
#include "app/dispatcher.h"
#include "test_support.h"

namespace ondrix::ai {
namespace {

using testing::FakeProvider;
using testing::ScriptedReply;

// GoogleTest builds a new fixture object for each test, so every test starts with its own config
// and its own provider with an empty request list.
class CompleteTest : public ::testing::Test {
 protected:
  // Keeps a proxy set in the environment from taking the calls to the local provider; the last
  // argument 1 overwrites an existing value.
  void SetUp() override { ::setenv("no_proxy", "127.0.0.1", 1); }
  testing::IsolatedConfig isolated_config;
  FakeProvider provider;
};

// Trailing slashes and whitespace are dropped first. A base that then ends in the whole component
// "/v1" keeps it, and any other base gets "/v1" added, so "/v1///" gives "/v1/chat/completions"
// but "/v1beta" gives "/v1beta/v1/chat/completions". Only the exact lower-case "anthropic" selects
// the messages form; "Anthropic" and an empty provider fall back to the OpenAI form.
TEST_F(CompleteTest, UrlRuleProviderSpellingAndHeaders) {
  struct Case {
    std::string provider;
    std::string suffix;  // appended to the server's address
    std::string path;
  };
  const Case cases[] = {
      {"openai", "/v1", "/v1/chat/completions"},
      {"openai", "/v1/", "/v1/chat/completions"},
      {"openai", "/v1///", "/v1/chat/completions"},
      {"openai", "", "/v1/chat/completions"},
      {"openai", "/", "/v1/chat/completions"},
      {"openai", "/v1beta", "/v1beta/v1/chat/completions"},
      {"openai", "/api/v1 \t\n", "/api/v1/chat/completions"},
      {"", "/v1", "/v1/chat/completions"},
      {"Anthropic", "/v1", "/v1/chat/completions"},
      {"anthropic", "/v1", "/v1/messages"},
      {"anthropic", "/v1/", "/v1/messages"},
      {"anthropic", "", "/v1/messages"},
  };
  // One body serves both forms: "choices" answers the OpenAI one and the empty "content" array is
  // a valid, empty Anthropic answer. The scripted reply stays in force for every request of the
  // loop.
  provider.reply({.body = R"({"choices":[{"message":{"content":"ok"}}],"content":[]})"});
  for (const auto& c : cases) {
    auto s = provider.settings(c.provider, c.suffix);
    // Leading blanks have to be trimmed as well, or no case would reach the provider.
    s.ai_base_url = "  " + s.ai_base_url;
    auto result = ai_complete(s, "hi", std::nullopt);
    EXPECT_TRUE(result.ok) << c.suffix << " " << result.text;
    auto req = provider.requests().back();
    EXPECT_EQ(req.path, c.path) << c.provider << " " << c.suffix;
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // The key travels in one header only, x-api-key or Authorization, depending on the form; the
    // other must read as empty.
    if (c.provider == "anthropic") {
      EXPECT_EQ(req.header("x-api-key"), "sk-test-key");
      EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
      EXPECT_EQ(req.header("Authorization"), "");
    } else {
      EXPECT_EQ(req.header("Authorization"), "Bearer sk-test-key");
      EXPECT_EQ(req.header("x-api-key"), "");
    }
  }
}

// The system text becomes the first message in the OpenAI form but a top-level "system" field in
// the Anthropic form, which also carries max_tokens. Whole bodies are compared, so a stray
// "system" entry sent for nullopt would fail the test.
TEST_F(CompleteTest, RequestBodiesWithAndWithoutSystemText) {
  struct Case {
    std::string provider;
    std::optional<std::string> system;
    Json body;
  };
  const Case cases[] = {
      {"openai", std::nullopt,
       {{"model", "test-model"}, {"messages", {{{"role", "user"}, {"content", "问"}}}}, {"stream", false}}},
      {"openai", "be brief",
       {{"model", "test-model"},
        {"messages", {{{"role", "system"}, {"content", "be brief"}}, {{"role", "user"}, {"content", "问"}}}},
        {"stream", false}}},
      {"anthropic", std::nullopt,
       {{"model", "test-model"}, {"messages", {{{"role", "user"}, {"content", "问"}}}}, {"max_tokens", 4096}}},
      {"anthropic", "be brief",
       {{"model", "test-model"},
        {"messages", {{{"role", "user"}, {"content", "问"}}}},
        {"system", "be brief"},
        {"max_tokens", 4096}}},
  };
  provider.reply({.body = R"({"choices":[{"message":{"content":"ok"}}],"content":[]})"});
  for (const auto& c : cases) {
    ai_complete(provider.settings(c.provider), "问", c.system);
    // Key order carries no meaning: compare as unordered JSON.
    EXPECT_EQ(nlohmann::json::parse(provider.requests().back().body), nlohmann::json::parse(c.body.dump()))
        << c.provider;
  }
}

// For an error status the text is taken from error.message, then from a top-level "message", and
// otherwise reads "未知错误". So {"error":"plain","message":"m"} yields "m", because a string "error"
// has no message inside it.
TEST_F(CompleteTest, AnswersBecomeRepliesOrMessages) {
  // 413 bytes in all, so the 300-byte limit on quoted bodies keeps "<html>" and 294 of the x's.
  const std::string html = "<html>" + std::string(400, 'x') + "</html>";
  // The cut must back up to a whole character: byte 300 is the first of the three bytes of "中", so
  // 299 bytes remain.
  const std::string cut_html = std::string(299, 'a') + "中文";  // 300 bytes end inside "中"
  struct Case {
    std::string provider;
    int status;
    std::string body;
    bool ok;
    std::string text;
  };
  // An empty string is a valid answer, while a number as content is not. In the Anthropic form the
  // text blocks are joined ("a" and "b" give "ab") and other block types are skipped, so an image
  // alone gives an empty but successful answer; "content" itself must be an array.
  const Case cases[] = {
      {"openai", 200, R"({"choices":[{"message":{"content":"你好"}}]})", true, "你好"},
      {"openai", 200, R"({"choices":[{"message":{"content":""}}]})", true, ""},
      {"openai", 401, R"({"error":{"message":"bad key","type":"auth"}})", false, "AI 服务返回 401：bad key"},
      {"openai", 400, R"({"message":"top level"})", false, "AI 服务返回 400：top level"},
      {"openai", 500, R"({"error":"plain text"})", false, "AI 服务返回 500：未知错误"},
      {"openai", 500, R"({"error":"plain","message":"m"})", false, "AI 服务返回 500：m"},
      {"openai", 502, html, false, "响应不是 JSON：" + html.substr(0, 300)},
      {"openai", 502, cut_html, false, "响应不是 JSON：" + cut_html.substr(0, 299)},
      {"openai", 200, R"({"choices":[]})", false, R"(无法解析 AI 响应：{"choices":[]})"},
      {"openai", 200, R"({"choices":[{"message":{"content":7}}]})", false,
       R"(无法解析 AI 响应：{"choices":[{"message":{"content":7}}]})"},
      {"anthropic", 200,
       R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
       true, "ab"},
      {"anthropic", 200, R"({"content":[{"type":"image"}]})", true, ""},
      {"anthropic", 200, R"({"content":"x"})", false, R"(无法解析 AI 响应：{"content":"x"})"},
      {"anthropic", 429, R"({"type":"error","error":{"type":"rate","message":"slow down"}})", false,
       "AI 服务返回 429：slow down"},
  };
  for (const auto& c : cases) {
    provider.reply({.status = c.status, .body = c.body});
    auto r = ai_complete(provider.settings(c.provider), "q", std::nullopt);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    EXPECT_EQ(r.text, c.text) << c.body;
  }
}

// The prefix tells how far the call got: "请求失败" when no response began, "读取响应失败" when the body
// broke off after the head.
TEST_F(CompleteTest, TransportFailuresNameTheirStage) {
  auto s = provider.settings();
  struct Case {
    std::string base_url;
    ScriptedReply reply;
    std::string prefix;
  };
  // The first four addresses never lead to the provider, so their empty scripted replies go
  // unused. The last one reaches it, gets the start of a JSON body and then loses the connection.
  const Case cases[] = {
      {"", {}, "请求失败："},
      {"127.0.0.1:1/v1", {}, "请求失败："},          // no scheme
      {"ftp://127.0.0.1/v1", {}, "请求失败："},       // not http
      {"http://127.0.0.1:1/v1", {}, "请求失败："},    // nothing listening
      {s.ai_base_url, {.stream = true, .chunks = {R"({"choices":[)"}, .cut_after_chunks = true},
       "读取响应失败："},
  };
  for (const auto& c : cases) {
    provider.reply(c.reply);
    s.ai_base_url = c.base_url;
    auto r = ai_complete(s, "q", std::nullopt);
    EXPECT_FALSE(r.ok);
    // rfind with position 0 can only match at the very start, which makes this a starts-with test.
    EXPECT_EQ(r.text.rfind(c.prefix, 0), 0u) << c.base_url << ": " << r.text;
    EXPECT_GT(r.text.size(), c.prefix.size()) << "the client's own text follows";
  }
}

// An answer body is read up to a cap, then the call fails with the limit
// in its message; an answer just under the cap still parses.
TEST_F(CompleteTest, AnswersAreReadUpToACap) {
  const std::string head = R"({"choices":[{"message":{"content":")", tail = R"("}}]})";
  // Fills the body to exactly kMaxAnswerBytes, JSON wrapping included, so the cap itself is still
  // accepted.
  const std::string fits(kMaxAnswerBytes - head.size() - tail.size(), 'z');
  provider.reply({.body = head + fits + tail});
  auto ok = ai_complete(provider.settings(), "q", std::nullopt);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text.size(), fits.size());
  // One more byte takes the body over the cap, and the call must fail rather than parse a
  // shortened answer.
  provider.reply({.body = head + fits + "z" + tail});
  auto over = ai_complete(provider.settings(), "q", std::nullopt);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.text, "读取响应失败：回答超过 8 MB 上限");
}

// Runs the same provider through the `ai_chat` command. Deriving from CompleteTest reuses its
// setup without running its tests again.
class AiChatTest : public CompleteTest {
 protected:
  // Has to stay above dispatcher, which is constructed from it; members are initialised in
  // declaration order and destroyed in reverse.
  AppContext app;
  Dispatcher dispatcher{app};
  // The command receives only a prompt and a system text, so the provider's address and key have
  // to reach it through the saved settings.
  void use(config::AppSettings s) { config::save_settings(s); }
};

// Every ai_chat gets its own thread: six slow answers are all in flight at
// once and all finish together, none waits for another to end.
TEST_F(AiChatTest, SixSlowChatsRunAtOnce) {
  provider.reply({.body = R"({"choices":[{"message":{"content":"slow"}}]})", .stall_before_head = true});
  use(provider.settings());
  constexpr int kChats = 6;
  // Sized once and never grown, so the references captured by the callbacks below stay valid.
  std::vector<std::promise<Reply>> replies(kChats);
  for (auto& r : replies)
    dispatcher.submit("ai_chat", {{"prompt", "hi"}}, [&r](Reply reply) { r.set_value(std::move(reply)); });
  // No answer is sent before release(), so if the chats ran one after another only the first
  // request would arrive and this wait would run out.
  EXPECT_TRUE(provider.wait_for_requests(kChats, std::chrono::seconds(10)))
      << provider.requests().size() << " requests reached the provider";
  provider.release();
  for (auto& r : replies) {
    auto f = r.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto reply = f.get();
    EXPECT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, "slow");
  }
}

// A key that is blank, counting the ideographic space U+3000 as blank, is reported as not
// configured. A key holding a control character is refused as a failed request, since a line break
// in a header value would start a new header line.
TEST_F(AiChatTest, KeyChecksComeBeforeAnyRequest) {
  struct Case {
    std::string key;
    std::string prefix;
  };
  const Case cases[] = {
      {"", "未配置 AI API Key，请到 设置 → AI 中填写"},
      {" \t\u3000 ", "未配置 AI API Key，请到 设置 → AI 中填写"},
      {"sk-secret\nInjected: yes", "请求失败："},
      {"sk-secret\r", "请求失败："},
      {"sk-\x01secret", "请求失败："},
  };
  for (const auto& c : cases) {
    auto s = provider.settings();
    s.ai_api_key = c.key;
    use(s);
    auto reply = dispatcher.call("ai_chat", {{"prompt", "hi"}, {"system", nullptr}});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error().rfind(c.prefix, 0), 0u) << reply.error();
    EXPECT_EQ(reply.error().find("secret"), std::string::npos) << "the key never shows";
  }
  // Checked after the loop, so it covers all the cases: none of these keys led to a request.
  EXPECT_TRUE(provider.requests().empty());
}

// The limit counts characters, not bytes: 60000 × "中" is 180,000 bytes in UTF-8 and passes whole.
// With one "x" more, the text is cut back to 60,000 characters and the notice is added on top of
// them.
TEST_F(AiChatTest, LongPromptsAreCutAtSixtyThousandCharacters) {
  provider.reply({.body = R"({"choices":[{"message":{"content":"fine"}}]})"});
  use(provider.settings());
  const std::string exact = [] {
    std::string s;
    for (int i = 0; i < 60000; ++i) s += "中";
    return s;
  }();
  struct Case {
    std::string prompt;
    std::string sent;
  };
  const Case cases[] = {
      {exact, exact},
      {exact + "x", exact + "\n…（内容过长已截断）"},
  };
  for (const auto& c : cases) {
    auto reply = dispatcher.call("ai_chat", {{"prompt", c.prompt}, {"system", "sys"}});
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, "fine");
    auto body = Json::parse(provider.requests().back().body);
    EXPECT_EQ(body["messages"][0]["content"], "sys");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 180,000-byte texts.
    EXPECT_TRUE(body["messages"][1]["content"] == c.sent);
  }
}

TEST_F(AiChatTest, StalledCallsDoNotHoldUpMainCommands) {
  provider.reply({.body = R"({"choices":[{"message":{"content":"late"}}]})", .stall_before_head = true});
  use(provider.settings());
  std::vector<std::future<Reply>> chats;
  for (int i = 0; i < 5; ++i) {
    // The callback shares ownership of the promise, so it lives on after this pass of the loop
    // until the reply is set.
    auto p = std::make_shared<std::promise<Reply>>();
    chats.push_back(p->get_future());
    dispatcher.submit("ai_chat", {{"prompt", "q" + std::to_string(i)}}, [p](Reply r) { p->set_value(r); });
  }
  ASSERT_TRUE(provider.wait_for_requests(4));  // every task thread is now waiting on the provider
  // Called while the chats are still held back; if it had to queue behind them it would never
  // return, because release() comes later.
  auto root = dispatcher.call("get_vault_root");
  EXPECT_TRUE(root.ok);
  EXPECT_EQ(root.value, "");
  // A zero wait only polls. All five chats must still be open here, which shows that the command
  // was answered ahead of them.
  for (auto& f : chats) EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  provider.release();
  for (auto& f : chats) {
    auto r = f.get();
    EXPECT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value, "late");
  }
  EXPECT_EQ(provider.requests().size(), 5u);
}

}  // namespace
}  // namespace ondrix::ai
