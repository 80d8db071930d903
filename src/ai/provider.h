#pragma once
// What the two provider families share and where they differ: the endpoint
// URL rule, the authentication headers, the request bodies and where the
// reply text sits in an answer. Pure functions; no I/O.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "util/json.h"

namespace ondrix::ai {

enum class Provider { openai, anthropic };

// Exactly "anthropic" selects the Anthropic messages API; any other value the
// OpenAI-compatible chat-completions API.
Provider provider_of(const config::AppSettings& settings);

// `ai_base_url` trimmed of Unicode white space and of every trailing "/",
// followed by the endpoint path ("/v1" is added unless the base ends in it).
std::string endpoint_url(const config::AppSettings& settings);

// The authentication (and version) headers, the key exactly as stored.
std::vector<std::pair<std::string, std::string>> auth_headers(const config::AppSettings& settings);

// Whether `ai_api_key` is empty once white space is trimmed from both ends.
bool api_key_missing(const config::AppSettings& settings);

inline constexpr const char* kMissingKey = "未配置 AI API Key，请到 设置 → AI 中填写";

// Body of a one-shot (non-streamed) request.
Json complete_body(const config::AppSettings& settings, const std::string& prompt,
                   const std::optional<std::string>& system);

// Body of a streamed request; `messages` are already filtered {role, content}.
Json stream_body(const config::AppSettings& settings, const Json& messages,
                 const std::string& system);

// The error detail of an answer outside 200–299: error.message, else message;
// nullopt when neither is a text.
std::optional<std::string> error_detail(const Json& body);

// The reply of a successful one-shot answer; nullopt when it is not where the
// provider puts it.
std::optional<std::string> reply_text(Provider provider, const Json& body);

// The piece of text carried by one event of a stream ("" when none).
std::string stream_piece(Provider provider, const Json& event);

// Token counts a stream reports for its request, each once the provider has
// named it.
struct TokenUsage {
  std::optional<uint64_t> input;
  std::optional<uint64_t> output;
  bool known() const { return input && output; }
};

// Takes the counts one event of a stream carries into `usage`; later reports
// replace earlier ones (both providers report running totals). OpenAI-compatible:
// `usage` {prompt_tokens, completion_tokens}, sent when the body asks for it.
// Anthropic: `message_start` (message.usage) and `message_delta` (usage), the
// cached input counted as input.
void take_stream_usage(Provider provider, const Json& event, TokenUsage& usage);

// The first `max_bytes` bytes of `text`, never cutting a character in two
// (invalid bytes are replaced).
std::string first_bytes(std::string_view text, size_t max_bytes);

// The first `max_chars` Unicode scalar values of `text` (decoded with
// replacement first).
std::string first_chars(std::string_view text, size_t max_chars);

// Number of Unicode scalar values in valid UTF-8 `text`.
size_t char_count(std::string_view text);

}  // namespace ondrix::ai
