/*
 * Translates between the program's settings and messages and the JSON of the two provider APIs.
 * One group of functions builds the URL, headers and bodies of a request; another picks replies,
 * stream pieces, errors and token counts out of answers. The readers go through member and
 * text_member, so an answer of unexpected shape gives an empty result instead of an exception. The
 * functions keep no state; running token counts live in the caller's TokenUsage.
 */
#include "ai/provider.h"

#include "util/unicode_text.h"
#include "util/utf8.h"

namespace ondrix::ai {
namespace {

// Returns null for a non-object as well as for a missing key, so lookups can be chained on any
// JSON value. The pointer refers into `object` and is valid only as long as that is.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& object, const char* key) {
  const Json* m = member(object, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

Provider provider_of(const config::AppSettings& settings) {
  return settings.ai_provider == "anthropic" ? Provider::anthropic : Provider::openai;
}

std::string endpoint_url(const config::AppSettings& settings) {
  std::string base(trim_unicode(sanitize_utf8(settings.ai_base_url)));
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Tested after the slashes are gone: a base ending in "/v1//" becomes "/v1" and is not given a
  // second "/v1".
  const bool versioned = base.ends_with("/v1");
  const char* path = provider_of(settings) == Provider::anthropic ? "/messages" : "/chat/completions";
  return base + (versioned ? "" : "/v1") + path;
}

std::vector<std::pair<std::string, std::string>> auth_headers(const config::AppSettings& settings) {
  if (provider_of(settings) == Provider::anthropic)
    return {{"x-api-key", settings.ai_api_key}, {"anthropic-version", "2023-06-01"}};
  return {{"Authorization", "Bearer " + settings.ai_api_key}};
}

bool api_key_missing(const config::AppSettings& settings) {
  return trim_unicode(sanitize_utf8(settings.ai_api_key)).empty();
}

// The system text is a top-level field for Anthropic but the first message for the OpenAI form.
// Without one, the field or message is left out entirely. Only the Anthropic body sets max_tokens,
// which that API requires.
Json complete_body(const config::AppSettings& settings, const std::string& prompt,
                   const std::optional<std::string>& system) {
  Json body = Json::object();
  body["model"] = settings.ai_model;
  Json messages = Json::array();
  if (provider_of(settings) == Provider::anthropic) {
    messages.push_back({{"role", "user"}, {"content", prompt}});
    body["messages"] = std::move(messages);
    if (system) body["system"] = *system;
    body["max_tokens"] = 4096;
  } else {
    if (system) messages.push_back({{"role", "system"}, {"content", *system}});
    messages.push_back({{"role", "user"}, {"content", prompt}});
    body["messages"] = std::move(messages);
    body["stream"] = false;
  }
  return body;
}

Json stream_body(const config::AppSettings& settings, const Json& messages,
                 const std::string& system) {
  Json body = Json::object();
  body["model"] = settings.ai_model;
  if (provider_of(settings) == Provider::anthropic) {
    body["messages"] = messages;
    body["system"] = system;
    body["max_tokens"] = 8192;
  } else {
    // The caller's messages are copied behind a new system message, so `messages` itself stays
    // unchanged and must not already contain one.
    Json all = Json::array();
    all.push_back({{"role", "system"}, {"content", system}});
    for (const auto& m : messages) all.push_back(m);
    body["messages"] = std::move(all);
    // Asks for the token counts in a last event of the stream.
    body["stream_options"] = {{"include_usage", true}};
  }
  body["stream"] = true;
  return body;
}

std::optional<std::string> error_detail(const Json& body) {
  // If "error" is a plain string or has no text message, the lookup falls through to the top-level
  // "message".
  if (const Json* error = member(body, "error"))
    if (const std::string* m = text_member(*error, "message")) return *m;
  if (const std::string* m = text_member(body, "message")) return *m;
  return std::nullopt;
}

std::optional<std::string> reply_text(Provider provider, const Json& body) {
  if (provider == Provider::anthropic) {
    const Json* content = member(body, "content");
    if (!content || !content->is_array()) return std::nullopt;
    // Text blocks are joined in order and other kinds are skipped. An array without text blocks
    // gives an empty reply, not nullopt.
    std::string reply;
    for (const auto& block : *content) {
      const std::string* type = text_member(block, "type");
      const std::string* text = text_member(block, "text");
      if (type && *type == "text" && text) reply += *text;
    }
    return reply;
  }
  const Json* choices = member(body, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json* message = member(choices->front(), "message");
  if (!message || !message->is_object()) return std::nullopt;
  const std::string* content = text_member(*message, "content");
  // A null content, as in an answer holding only tool calls, counts as no reply.
  if (!content) return std::nullopt;
  return *content;
}

std::string stream_piece(Provider provider, const Json& event) {
  if (provider == Provider::anthropic) {
    const std::string* type = text_member(event, "type");
    // Other event types, such as message_start or ping, carry no reply text.
    if (!type || *type != "content_block_delta") return {};
    const Json* delta = member(event, "delta");
    // Deltas of another kind have no "text" member and so yield an empty piece.
    const std::string* text = delta ? text_member(*delta, "text") : nullptr;
    return text ? *text : std::string();
  }
  const Json* choices = member(event, "choices");
  // The final usage event of an OpenAI stream has an empty choices array; front() on it would be
  // undefined.
  if (!choices || !choices->is_array() || choices->empty()) return {};
  const Json* delta = member(choices->front(), "delta");
  const std::string* content = delta ? text_member(*delta, "content") : nullptr;
  return content ? *content : std::string();
}

namespace {

std::optional<uint64_t> count_member(const Json& object, const char* key) {
  const Json* m = member(object, key);
  // Negative, fractional and null values count as absent, so they cannot replace a count taken
  // earlier.
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  return m->get<uint64_t>();
}

void take_anthropic_usage(const Json& counts, TokenUsage& usage) {
  if (!counts.is_object()) return;
  if (auto input = count_member(counts, "input_tokens")) {
    // The API reports cached input separately from input_tokens: 10 plain, 200 written to the
    // cache and 3000 read from it make 3210. Cached counts alone, without input_tokens, leave
    // usage.input as it was.
    uint64_t total = *input;
    for (const char* cached : {"cache_creation_input_tokens", "cache_read_input_tokens"})
      total += count_member(counts, cached).value_or(0);
    usage.input = total;
  }
  if (auto output = count_member(counts, "output_tokens")) usage.output = output;
}

}  // namespace

void take_stream_usage(Provider provider, const Json& event, TokenUsage& usage) {
  if (provider == Provider::anthropic) {
    const std::string* type = text_member(event, "type");
    if (!type) return;
    // The opening event nests its usage inside "message", while message_delta has it at the top
    // level. A message_delta naming only output_tokens keeps the input count from the start.
    if (*type == "message_start") {
      if (const Json* message = member(event, "message"))
        if (const Json* counts = member(*message, "usage")) take_anthropic_usage(*counts, usage);
    } else if (*type == "message_delta") {
      if (const Json* counts = member(event, "usage")) take_anthropic_usage(*counts, usage);
    }
    return;
  }
  const Json* counts = member(event, "usage");
  // Events before the last may carry a null usage; they are passed over and earlier counts stay.
  if (!counts || !counts->is_object()) return;
  if (auto input = count_member(*counts, "prompt_tokens")) usage.input = input;
  if (auto output = count_member(*counts, "completion_tokens")) usage.output = output;
}

std::string first_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return sanitize_utf8(text);
  size_t cut = max_bytes;
  // Step back over continuation bytes so a character is not cut in two.
  size_t back = 0;
  // text[cut] is the first byte left out, and if it is a continuation byte the cut falls inside a
  // character. With a limit of 300 and a three-byte character starting at 299, cut moves from 300
  // to 299 and drops that character whole. Three steps suffice, as a UTF-8 character has at most
  // four bytes.
  while (cut > 0 && back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
    ++back;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = max_bytes;  // not UTF-8 anyway
  return sanitize_utf8(text.substr(0, cut));
}

std::string first_chars(std::string_view text, size_t max_chars) {
  const std::string clean = sanitize_utf8(text);
  return std::string(first_scalars(clean, max_chars));
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  // Counts the bytes that start a character: "é1" is three bytes, one of them a continuation byte,
  // so the result is 2.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace ondrix::ai
