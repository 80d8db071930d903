#pragma once
// Cuts a byte stream that arrives in pieces into lines: a line ends at a line
// feed, and the line feed and one carriage return just before it are removed
// (a lone carriage return stays inside the line). Used for the provider's
// event stream and for command output.
#include <string>
#include <string_view>

namespace ondrix::ai {

class LineSplitter {
 public:
  // Calls on_line(std::string_view) for every line completed by `data`; stops
  // early and returns false as soon as on_line returns false.
  template <class OnLine>
  bool feed(std::string_view data, OnLine&& on_line) {
    while (!data.empty()) {
      const size_t nl = data.find('\n');
      if (nl == std::string_view::npos) {
        partial_.append(data);
        return true;
      }
      std::string_view line;
      if (partial_.empty()) {
        line = data.substr(0, nl);
      } else {
        partial_.append(data.substr(0, nl));
        line = partial_;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const bool go_on = on_line(line);
      partial_.clear();
      data.remove_prefix(nl + 1);
      if (!go_on) return false;
    }
    return true;
  }

  // At the end of the stream: the unterminated last line, if any bytes remain
  // (it is a line of its own, kept as received).
  template <class OnLine>
  bool finish(OnLine&& on_line) {
    if (partial_.empty()) return true;
    std::string last;
    last.swap(partial_);
    return on_line(std::string_view(last));
  }

 private:
  std::string partial_;
};

}  // namespace ondrix::ai
