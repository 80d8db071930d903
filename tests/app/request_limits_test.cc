// Requests that try the limits, sent to the built `ondrix` binary: nesting
// too deep for the stack, and byte arrays of tens of megabytes.
#include <gtest/gtest.h>

#include <random>

#include "app/dispatcher.h"
#include "app/ondrix_child.h"

namespace ondrix {
namespace {

namespace fs = std::filesystem;

class RequestLimitsTest : public testing::OndrixChildTest {};

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(RequestLimitsTest, DeepNestingIsRefusedAndTheProcessLives) {
  auto r = run({"stdio"}, input("{\"id\":1,\"cmd\":\"get_settings\",\"args\":{\"x\":" + nested(100000) + "}}\n" +
                                nested(100000) + "\n{\"id\":2,\"cmd\":\"get_vault_root\"}\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto by_id = replies(r.out);
  ASSERT_EQ(by_id.count("null"), 1u) << r.out.substr(0, 500);
  EXPECT_EQ(by_id["null"]["error"], "请求不是有效的 JSON：JSON 嵌套超过 512 层");
  EXPECT_EQ(by_id["2"]["result"], "");

  // One argument of a command line holds at most 128 KB: 60 000 levels.
  auto call = run({"call", "get_settings", "{\"x\":" + nested(60000) + "}"}, input(""));
  EXPECT_EQ(call.exit_code, 1);
  EXPECT_EQ(call.err, "参数不是有效的 JSON：JSON 嵌套超过 512 层\n");
}

// A 40 MB image saves with the process's peak memory growing by less than
// four times the image (the JSON text alone is about 3.6 times its size, and
// is never held whole).
TEST_F(RequestLimitsTest, AFortyMegabyteImageSavesWithinFourTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine say nothing about the program's own peak";
#endif
  fs::create_directories(home / "vault");
  const std::string open =
      "{\"id\":0,\"cmd\":\"open_vault\",\"args\":{\"path\":" + Json((home / "vault").string()).dump() + "}}\n";
  auto save_line = [](const std::vector<uint8_t>& bytes) {
    std::string line = "{\"id\":1,\"cmd\":\"save_image\",\"args\":{\"ext\":\"png\",\"data\":[";
    line.reserve(bytes.size() * 4 + 100);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) line += ',';
      line += std::to_string(bytes[i]);
    }
    return line + "]}}\n";
  };
  std::vector<uint8_t> image(40u * 1024 * 1024);
  std::mt19937 random(11);
  for (auto& b : image) b = static_cast<uint8_t>(random());

  auto small = run_until_reply({"stdio"}, input(open + save_line({1, 2, 3})), "1");
  ASSERT_EQ(small.exit_code, 0) << small.err;
  input(open + save_line(image));  // no copy of the text stays in this process
  auto large = run_until_reply({"stdio"}, home / "in.txt", "1");
  ASSERT_EQ(large.exit_code, 0) << large.err;
  auto by_id = replies(large.out);
  ASSERT_TRUE(by_id["1"]["ok"].get<bool>()) << by_id["1"].dump();
  const auto saved = home / "vault" / by_id["1"]["result"].get<std::string>();
  EXPECT_EQ(fs::file_size(saved), image.size());
  const std::string content = testing::read_text(saved);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), image.begin(),
                         [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; }));
  const long growth_kb = large.peak_kb - small.peak_kb;
  std::cout << "peak " << large.peak_kb / 1024 << " MB, baseline " << small.peak_kb / 1024 << " MB\n";
  EXPECT_LT(growth_kb, 4 * 40 * 1024) << "grew " << growth_kb / 1024 << " MB";
}

TEST_F(RequestLimitsTest, FileBytesRoundTrip) {
  fs::create_directories(home / "vault");
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  testing::write_text(home / "f.bin", std::string(bytes.begin(), bytes.end()));
  auto r = run({"call", "read_external_binary", "{\"path\":" + Json((home / "f.bin").string()).dump() + "}"},
               input(""));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out), Json(bytes));
}

TEST(ByteArrayArguments, TooLargeArraysNameTheLimit) {
  testing::IsolatedConfig config;
  AppContext app;
  Dispatcher dispatcher(app);
  Json args = {{"data", byte_array_json(std::vector<uint8_t>(kMaxByteArray + 1))}, {"ext", "png"}};
  EXPECT_EQ(dispatcher.call("save_image", std::move(args)).error(),
            "invalid args `data` for command `save_image`: 字节数组超过 64 MB 上限（67108864 字节）");
  // Short arrays of numbers are bytes too; anything else is refused as before.
  EXPECT_EQ(dispatcher.call("save_image", {{"data", {1, 256}}, {"ext", "png"}}).error(),
            "invalid args `data` for command `save_image`: invalid type: integer, expected a byte (0..255)");
  EXPECT_EQ(dispatcher.call("save_image", {{"data", {1, 2}}, {"ext", "png"}}).error(), "尚未打开知识库");
}

}  // namespace
}  // namespace ondrix
