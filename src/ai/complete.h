#pragma once
// The one-shot AI call: one prompt (and an optional system text) to the chat
// model of the settings, the whole reply back as text. Blocks the calling
// thread for up to 120 seconds; holds no shared state, so calls may overlap.
#include <cstddef>
#include <optional>
#include <string>

#include "config/settings.h"

namespace ondrix::ai {

// The reply text, or the message of the failure.
struct AiResult {
  bool ok = false;
  std::string text;

  static AiResult reply(std::string t) { return {true, std::move(t)}; }
  static AiResult failure(std::string m) { return {false, std::move(m)}; }
};

// The most one answer body may hold; a longer one fails with
// answer_too_long_message() instead of being read on.
inline constexpr size_t kMaxAnswerBytes = 8 * 1024 * 1024;
std::string answer_too_long_message();

AiResult ai_complete(const config::AppSettings& settings, const std::string& prompt,
                     const std::optional<std::string>& system);

// `prompt` cut to 60000 characters followed by a line feed and
// "…（内容过长已截断）" when it is longer; unchanged otherwise.
std::string limit_prompt(const std::string& prompt);

}  // namespace ondrix::ai
