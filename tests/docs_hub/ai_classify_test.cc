// AI classification against a local stand-in for the provider.
#include "docs_hub/ai_classify.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "ai/fake_provider.h"
#include "docs_fixture.h"

namespace ondrix::docs_hub {
namespace {

using testing::FakeProvider;
using testing::ScriptedReply;

// Runs document classification against a FakeProvider that returns scripted replies and keeps the
// requests it received. answer() wraps a text in the JSON shape of a chat reply, and all_in()
// builds the result list that goes inside it. The fixture saves settings for the provider before
// each test; a test then writes documents, opens the vault and calls docs_ai_classify. Results are
// checked in the returned count, in the prompts sent and in the ai_category records of the state
// file on disk.
ScriptedReply answer(const std::string& content) {
  return {.body = dump_compact(Json{{"choices", {{{"message", {{"content", content}}}}}}})};
}

// A reply placing documents 1..n of a batch in `category`.
std::string all_in(const std::string& category, int n) {
  Json results = Json::array();
  // Numbering starts at 1, like the document list in the prompt.
  for (int i = 1; i <= n; ++i) results.push_back({{"i", i}, {"c", category}});
  return dump_compact(Json{{"results", results}});
}

TEST(ParseClassification, RepliesAndResults) {
  const std::vector<std::string> cats = {"设计文档", "需求库", "其他"};
  using Result = std::vector<std::pair<size_t, std::string>>;
  struct Case {
    const char* name;
    std::string reply;
    Result expected;
  };
  // Each reply is read as the answer to a batch of 15, so 15 is the highest number kept, while 16,
  // 0 and -1 are dropped. Unusable replies give an empty list and no exception. A category outside
  // the list becomes 其他, but an empty, missing or non-text category drops the entry, which leaves
  // that document unclassified.
  const Case cases[] = {
      {"plain", R"({"results":[{"i":1,"c":"设计文档"},{"i":2,"c":"需求库"}]})", {{1, "设计文档"}, {2, "需求库"}}},
      {"fenced json", "```json\n{\"results\":[{\"i\":3,\"c\":\"设计文档\"}]}\n```\n", {{3, "设计文档"}}},
      {"fence without a line feed", "```{\"results\":[]}```", {}},
      {"prose before", "Here you go: {\"results\":[{\"i\":1,\"c\":\"设计文档\"}]}", {}},
      {"not an object", R"([{"i":1,"c":"设计文档"}])", {}},
      {"results not an array", R"({"results":{"i":1}})", {}},
      {"numbers outside the batch", R"({"results":[{"i":16,"c":"设计文档"},{"i":0,"c":"设计文档"},{"i":-1,"c":"x"}]})", {}},
      {"non-integer numbers", R"({"results":[{"i":"2","c":"设计文档"},{"i":1.5,"c":"设计文档"}]})", {}},
      {"empty or missing category", R"({"results":[{"i":1,"c":""},{"i":2},{"i":3,"c":7},"x"]})", {}},
      {"unknown category", R"({"results":[{"i":15,"c":"Design"}]})", {{15, "其他"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_classification(c.reply, 15, cats), c.expected) << c.name;
}

class ClassifyTest : public testing::DocsVaultTest {
 protected:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1", 1);
    // The command takes its key and provider from the saved settings, so they must be in place
    // before it is called.
    config::save_settings(provider.settings());
  }
  FakeProvider provider;

  std::vector<std::string> make_docs(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      paths.push_back("misc/d" + std::to_string(i) + ".md");
      write(paths.back(), "plain");
    }
    return paths;
  }
  // Reads the file on disk, so a test sees what was really saved and not a copy in memory.
  Json stored() { return Json::parse(read(".ondrix/tarnwick.json"))["ai_category"]; }
};

TEST_F(ClassifyTest, BatchesOfFifteenWithProgress) {
  // 31 documents make batches of 15, 15 and 1, so the last batch shows how a short one is handled.
  const auto paths = make_docs(31);
  open();
  std::mutex m;
  std::vector<Json> progress;
  auto sub = app.events.subscribe([&](const Event& e) {
    // The handler may run on another thread than the test, so the list is filled under a lock.
    std::lock_guard lock(m);
    if (e.name == "docs-classify-progress") progress.push_back(e.payload);
  });
  // The same 15 results answer all three requests. In the last batch only number 1 exists; 2 to 15
  // are ignored, and the total is still 31.
  provider.reply(answer(all_in("设计文档", 15)));
  EXPECT_EQ(ok("docs_ai_classify", {{"paths", paths}}), 31);
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 3u);
  const Json first = Json::parse(requests[0].body);
  EXPECT_EQ(first["messages"][0], Json({{"role", "system"}, {"content", "你是文档分类助手，只输出 JSON，不输出解释。"}}));
  // Numbers restart in each batch: the 31st document, d30, is number 1 here and there is no number
  // 2.
  const std::string last_prompt = Json::parse(requests[2].body)["messages"][1]["content"];
  EXPECT_NE(last_prompt.find("文档列表：\n1. 《d30》 路径: misc/d30.md 摘要: plain\n"), std::string::npos);
  EXPECT_EQ(last_prompt.find("2. 《"), std::string::npos);
  // Progress is cumulative and is sent once per batch: 15, 30, 31.
  EXPECT_EQ(progress, (std::vector<Json>{{{"done", 15}, {"total", 31}}, {{"done", 30}, {"total", 31}},
                                         {{"done", 31}, {"total", 31}}}));

  const Json records = stored();
  EXPECT_EQ(records.size(), 31u);
  // The scan shows the stored answer while the file is unchanged.
  const Json scan = ok("docs_scan");
  for (const auto& e : scan["entries"]) {
    EXPECT_EQ(e["category"], "设计文档") << e;
    // The record keeps the file's modification time. It has to equal the one the scan reports for
    // the stored answer to count as current.
    EXPECT_EQ(records[e["path"].get<std::string>()]["mtime"], e["mtime"]);
  }
}

TEST_F(ClassifyTest, PromptTextsExactly) {
  write("notes/plan.md", "no heading here\n\n  just   words");
  write("notes/plan.markdown", "## Real title\nbody");
  open();
  // The configured categories come first in the prompt, and the four knowledge folders are added
  // behind them, which makes 需求库 a valid answer below although it is not in this list.
  ok("docs_update_settings", {{"settings", {{"categories", Json::array({"设计文档", "其他"})}}}});
  provider.reply(answer("```json\n{\"results\":[{\"i\":1,\"c\":\"需求库\"},{\"i\":2,\"c\":\"Design\"},{\"i\":3,\"c\":\"设计文档\"}]}\n```"));
  // gone.md does not exist but is still sent, with its file name as title and an empty summary. It
  // is counted and stored with the modification time 0.
  EXPECT_EQ(ok("docs_ai_classify", {{"paths", Json::array({"notes/plan.md", "notes/plan.markdown", "gone.md"})}}), 3);
  const std::string prompt = Json::parse(provider.requests()[0].body)["messages"][1]["content"];
  EXPECT_EQ(prompt,
            "请为下列 Markdown 文档分类。类别必须从以下集合中选择：设计文档、其他、需求库、示例库、成果库、错误库\n"
            "集合末尾为项目知识库类别；文档内容明显属于某个知识库（需求/示例/错误复盘/成果记录）时优先选择对应知识库类别。\n"
            "输出严格的 JSON，格式：{\"results\":[{\"i\":<序号>,\"c\":\"<类别>\"}]}，必须覆盖全部文档，不要输出任何其他内容。\n"
            "文档列表：\n"
            "1. 《plan》 路径: notes/plan.md 摘要: no heading here just words\n"
            "2. 《Real title》 路径: notes/plan.markdown 摘要:  Real title body\n"
            "3. 《gone》 路径: gone.md 摘要: \n");
  const Json records = stored();
  EXPECT_EQ(records["notes/plan.md"]["cat"], "需求库");
  // "Design" was not among the offered categories, so it is stored as 其他.
  EXPECT_EQ(records["notes/plan.markdown"]["cat"], "其他");
  EXPECT_EQ(records["gone.md"], Json({{"cat", "设计文档"}, {"mtime", 0}}));
}

TEST_F(ClassifyTest, FailedRequestStoresNothing) {
  const auto paths = make_docs(20);
  open();
  // Creates the state file, so that there is something to compare with after the failure.
  ok("docs_ignore", {{"paths", Json::array({"x.md"})}});
  const std::string before = read(".ondrix/tarnwick.json");
  // 20 documents need two requests, and only the second one fails. The 15 answers already received
  // must not be saved, so a run is stored as a whole or not at all.
  provider.reply_in_turn({answer(all_in("设计文档", 15)), {.status = 500, .body = "down"}});
  const std::string message = fails("docs_ai_classify", {{"paths", paths}});
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(provider.requests().size(), 2u);
  EXPECT_EQ(read(".ondrix/tarnwick.json"), before);
}

TEST_F(ClassifyTest, ChecksComeInOrder) {
  config::AppSettings no_key = provider.settings();
  // A key made only of blanks counts as missing. It is reported before the closed vault is.
  no_key.ai_api_key = "  ";
  config::save_settings(no_key);
  EXPECT_EQ(fails("docs_ai_classify", {{"paths", Json::array({"a.md"})}}), "未配置 AI API Key，请到 设置 → AI 中填写");
  config::save_settings(provider.settings());
  EXPECT_EQ(fails("docs_ai_classify", {{"paths", Json::array({"a.md"})}}), "尚未打开工作区");
  open();
  // With key and vault in place an empty list is no error: the result is 0 and the provider is not
  // contacted.
  EXPECT_EQ(ok("docs_ai_classify", {{"paths", Json::array()}}), 0);
  EXPECT_EQ(provider.requests().size(), 0u);
}

TEST_F(ClassifyTest, EditsMadeWhileTheModelWorksAreKept) {
  const auto paths = make_docs(2);
  open();
  provider.reply({.body = dump_compact(Json{{"choices", {{{"message", {{"content", all_in("设计文档", 2)}}}}}}}),
                  .stall_before_head = true});
  // The command blocks until the reply is released, so it runs on its own thread while the test
  // goes on.
  auto running = std::async(std::launch::async, [&] { return d.call("docs_ai_classify", {{"paths", paths}}); });
  // Waits until the request has arrived. Without this the edits below could be finished before the
  // command had started, and the test would show nothing.
  ASSERT_TRUE(provider.wait_for_requests(1));
  ok("docs_ignore", {{"paths", Json::array({"hidden.md"})}});
  ok("docs_update_settings", {{"settings", {{"default_group", "flat"}}}});
  ok("docs_set_mapping", {{"mapping", {{"docs", "设计文档"}}}});
  provider.release();
  auto reply = running.get();
  ASSERT_TRUE(reply.ok) << reply.value;
  // All three edits and both answers must be there. Writing back a state read before the request
  // would lose the edits, so the answers have to be merged into the current one.
  const Json file = Json::parse(read(".ondrix/tarnwick.json"));
  EXPECT_EQ(file["ai_category"].size(), 2u);
  EXPECT_TRUE(file["ignored"].contains("hidden.md"));
  EXPECT_EQ(file["default_group"], "flat");
  EXPECT_EQ(file["dir_mapping"], Json({{"docs", "设计文档"}}));
}

TEST_F(ClassifyTest, AnswersForAVaultNoLongerOpenAreDropped) {
  const auto paths = make_docs(1);
  testing::TempDir other;
  open();
  provider.reply({.body = dump_compact(Json{{"choices", {{{"message", {{"content", all_in("设计文档", 1)}}}}}}}),
                  .stall_before_head = true});
  auto running = std::async(std::launch::async, [&] { return d.call("docs_ai_classify", {{"paths", paths}}); });
  ASSERT_TRUE(provider.wait_for_requests(1));
  // The vault is changed while the answer is still held back.
  ASSERT_TRUE(d.call("open_vault", {{"path", other.path().string()}}).ok);
  provider.release();
  EXPECT_TRUE(running.get().ok);
  // The command ends without an error, but its answer is written neither to the newly opened vault
  // nor to the one it was asked for.
  EXPECT_FALSE(std::filesystem::exists(other / ".ondrix/tarnwick.json"));
  EXPECT_FALSE(exists(".ondrix/tarnwick.json"));
}

}  // namespace
}  // namespace ondrix::docs_hub
