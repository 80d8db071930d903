// The symbol extractor of each language on arbitrary text. The first byte
// picks the language; the rest is the file. Like the code index, only valid
// UTF-8 reaches the extractor.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "code_index/extract.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ondrix::code_index::Language;
  if (size == 0) return 0;
  static constexpr Language kLanguages[] = {Language::Js, Language::Ts, Language::Py, Language::Java};
  const Language language = kLanguages[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!ondrix::is_valid_utf8(text)) return 0;
  const auto symbols = ondrix::code_index::extract_symbols(language, text);
  // Every symbol names a line of the text (counted from 1).
  size_t breaks = 0;
  for (char c : text) breaks += c == '\n' || c == '\r';
  for (const auto& s : symbols)
    if (s.line == 0 || s.line > breaks + 1) __builtin_trap();
  return 0;
}
