#pragma once
// Line splitting for the text output of external tools.
#include <string_view>

namespace ondrix::devtools {

// `s` without ASCII white space at either end.
inline std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

// Calls fn(line) for every line of `text` split at line feeds, each without
// its trailing carriage return. A final line feed does not start another line.
template <class F>
void for_each_line(std::string_view text, F&& fn) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
    start = end + 1;
  }
}

}  // namespace ondrix::devtools
