// The AI stream reader: the provider's event stream arriving in pieces of any
// size, cut into lines, each "data:" line parsed and turned into text by the
// provider's rules. The first byte picks the provider and the piece size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/line_splitter.h"
#include "ai/provider.h"
#include "util/json.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ondrix;
  if (size == 0) return 0;
  const auto provider = (data[0] & 1) ? ai::Provider::anthropic : ai::Provider::openai;
  const size_t piece = 1 + (data[0] >> 1);
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  size_t fed = 0, lines = 0;
  auto on_line = [&](std::string_view line) {
    ++lines;
    if (line.find('\n') != std::string_view::npos) __builtin_trap();
    if (!is_valid_utf8(line)) return false;
    if (!line.starts_with("data:")) return true;
    const std::string_view payload = trim_unicode(line.substr(5));
    if (payload.empty() || payload == "[DONE]") return true;
    const Json event = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (!event.is_discarded()) (void)ai::stream_piece(provider, event);
    return true;
  };
  ai::LineSplitter splitter;
  bool reading = true;
  while (reading && fed < stream.size()) {
    const auto chunk = stream.substr(fed, piece);
    fed += chunk.size();
    reading = splitter.feed(chunk, on_line);
  }
  if (reading) splitter.finish(on_line);
  return 0;
}
