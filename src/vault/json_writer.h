#pragma once
// Compact JSON written through a large buffer: the note cache, the answers
// built from the whole index and the lean note list.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_string.h"

namespace ondrix::vault {

// Compact JSON into a buffer that a sink drains in large pieces.
// performance-critical: runs over the whole index after every watcher batch.
class JsonWriter {
 public:
  using Drain = bool (*)(void* ctx, std::string_view chunk);
  JsonWriter(Drain drain, void* ctx) : buf_(kChunk), drain_(drain), ctx_(ctx) {}

  void raw(std::string_view s) {
    room(s.size());
    std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
  }
  void ch(char c) {
    room(1);
    buf_[len_++] = c;
  }
  void uint(uint64_t v) {
    room(20);
    auto [end, ec] = std::to_chars(buf_.data() + len_, buf_.data() + len_ + 20, v);
    len_ = static_cast<size_t>(end - buf_.data());
  }
  void boolean(bool v) { raw(v ? "true" : "false"); }
  void null() { raw("null"); }
  void str(std::string_view s) {
    room(json_string_room(s));
    len_ = static_cast<size_t>(write_json_string(buf_.data() + len_, s) - buf_.data());
  }
  void opt_str(const std::optional<std::string>& s) {
    if (s)
      str(*s);
    else
      null();
  }
  // Any list of strings or string views.
  template <class Strings>
  void str_array(const Strings& items) {
    ch('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) ch(',');
      str(items[i]);
    }
    ch(']');
  }
  bool finish() {
    flush();
    return ok_;
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  void room(size_t n) {
    if (len_ + n <= buf_.size()) return;
    flush();
    if (n > buf_.size()) buf_.resize(n);
  }
  void flush() {
    if (ok_ && len_ > 0) ok_ = drain_(ctx_, std::string_view(buf_.data(), len_));
    len_ = 0;
  }
  std::vector<char> buf_;
  size_t len_ = 0;
  Drain drain_;
  void* ctx_;
  bool ok_ = true;
};

inline bool append_to_string(void* ctx, std::string_view chunk) {
  static_cast<std::string*>(ctx)->append(chunk);
  return true;
}

inline bool append_to_bytes(void* ctx, std::string_view chunk) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(ctx);
  bytes->insert(bytes->end(), chunk.begin(), chunk.end());
  return true;
}

}  // namespace ondrix::vault
