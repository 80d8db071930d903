/*
 * Turns a prompt into one request and one text result: the provider functions supply the URL,
 * headers and body, http_post sends them, and the collected bytes are parsed into a reply.
 * Transport, HTTP status and format failures alike come back as an AiResult carrying a message.
 */
#include "ai/complete.h"

#include "ai/http_client.h"
#include "ai/provider.h"
#include "util/unicode_text.h"

namespace ondrix::ai {
namespace {

constexpr size_t kMaxPromptChars = 60000;
constexpr size_t kBodyQuoteBytes = 300;

}  // namespace

std::string answer_too_long_message() {
  return "读取响应失败：回答超过 " + std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MB 上限";
}

std::string limit_prompt(const std::string& prompt) {
  // The limit counts characters, not bytes: 60000 three-byte characters (180000 bytes) still pass
  // unchanged.
  if (char_count(prompt) <= kMaxPromptChars) return prompt;
  return std::string(first_scalars(prompt, kMaxPromptChars)) + "\n…（内容过长已截断）";
}

AiResult ai_complete(const config::AppSettings& settings, const std::string& prompt,
                     const std::optional<std::string>& system) {
  const Provider provider = provider_of(settings);
  HttpPost request;
  request.url = endpoint_url(settings);
  request.headers = auth_headers(settings);
  request.body = dump_compact(complete_body(settings, prompt, system));
  request.timeout = std::chrono::seconds(120);

  std::string body;
  bool too_long = false;
  HttpSink sink;
  sink.on_body = [&](std::string_view piece) {
    if (body.size() + piece.size() > kMaxAnswerBytes) {
      too_long = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  const HttpOutcome outcome = http_post(request, sink);
  // Checked before the outcome, because a transfer stopped by the sink reports no failure and the
  // cut body would otherwise go on to the parser.
  if (too_long) return AiResult::failure(answer_too_long_message());
  switch (outcome.failure) {
    case HttpFailure::none: break;
    case HttpFailure::client: return AiResult::failure("HTTP 客户端创建失败：" + outcome.error);
    case HttpFailure::send:
    case HttpFailure::cancelled: return AiResult::failure("请求失败：" + outcome.error);
    case HttpFailure::read: return AiResult::failure("读取响应失败：" + outcome.error);
  }

  // Parsed before the status is looked at, so a 502 with an HTML page is reported as not being
  // JSON, with its first bytes quoted, rather than by its status.
  Json json = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded())
    return AiResult::failure("响应不是 JSON：" + first_bytes(body, kBodyQuoteBytes));
  if (outcome.status < 200 || outcome.status > 299)
    return AiResult::failure("AI 服务返回 " + std::to_string(outcome.status) + "：" +
                             error_detail(json).value_or("未知错误"));
  if (auto reply = reply_text(provider, json)) return AiResult::reply(std::move(*reply));
  return AiResult::failure("无法解析 AI 响应：" + first_bytes(body, kBodyQuoteBytes));
}

}  // namespace ondrix::ai
