#pragma once
// Cuts a byte stream that arrives in pieces into lines: a line ends at a line
// feed, and the line feed and one carriage return just before it are removed
// (a lone carriage return stays inside the line). Used for the provider's
// event stream and for command output.
//
// A line is never held whole beyond `max_line` bytes: a longer one is cut
// there (at a character boundary) and ends with the marker "…"; it is
// reported as soon as the cut is known, and the rest up to the next line
// feed is dropped. So a stream that never sends a line feed costs a bounded
// amount of memory, and no event built from one line can grow without end.
#include <string>
#include <string_view>

namespace ondrix::ai {

// The marker that ends a line that was cut.
inline constexpr std::string_view kCutMarker = "…";

// The longest prefix of `s` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence.
inline std::string_view cut_at_char_boundary(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

class LineSplitter {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;

  explicit LineSplitter(size_t max_line = kMaxLine) : max_line_(max_line) {}

  // Calls on_line(std::string_view) for every line completed by `data`; stops
  // early and returns false as soon as on_line returns false.
  template <class OnLine>
  bool feed(std::string_view data, OnLine&& on_line) {
    while (!data.empty()) {
      const size_t nl = data.find('\n');
      if (skipping_) {
        if (nl == std::string_view::npos) return true;
        skipping_ = false;
        data.remove_prefix(nl + 1);
        continue;
      }
      const size_t take = nl == std::string_view::npos ? data.size() : nl;
      // One byte more than the cap may wait: it can be the carriage return
      // of a line of exactly `max_line_` bytes.
      if (partial_.size() + take > max_line_ + 1) {
        const bool go_on = report_cut(data.substr(0, take), on_line);
        if (nl == std::string_view::npos) {
          skipping_ = true;
          return go_on;
        }
        data.remove_prefix(nl + 1);
        if (!go_on) return false;
        continue;
      }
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
      const bool go_on =
          line.size() > max_line_ ? report_cut(partial_.empty() ? line : std::string_view(), on_line) : on_line(line);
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
    if (partial_.size() > max_line_) return report_cut({}, on_line);
    std::string last;
    last.swap(partial_);
    return on_line(std::string_view(last));
  }

 private:
  // Reports the held part plus `more`, cut to the cap with the marker.
  template <class OnLine>
  bool report_cut(std::string_view more, OnLine&& on_line) {
    std::string line;
    line.swap(partial_);
    // A few bytes past the cap show whether it falls inside a character.
    const size_t want = max_line_ + 4;
    if (line.size() < want) line.append(more.substr(0, want - line.size()));
    line.resize(cut_at_char_boundary(line, max_line_).size());
    line.append(kCutMarker);
    return on_line(std::string_view(line));
  }

  size_t max_line_;
  std::string partial_;
  bool skipping_ = false;
};

}  // namespace ondrix::ai
