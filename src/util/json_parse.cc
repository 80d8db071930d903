/*
 * Parses JSON text as a series of events and builds the value while enforcing the limits on depth
 * and byte array length. The library's SAX parser drives LimitedBuilder, which keeps one stack
 * frame for each open container. Small numbers at the start of an array gather in its frame as
 * bytes, and the end of the array decides whether they stay packed or become ordinary elements.
 * LineChars lets the same parser read straight from a stream up to a line feed. Syntax errors and
 * broken limits both surface as JsonInputError.
 */
#include "util/json_parse.h"

#include "util/decode_error.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace ondrix {
namespace {

// Shorter arrays of bytes stay ordinary arrays: they cost little, and code
// that reads small number arrays never meets the byte form.
constexpr std::size_t kPackedByteArrayMinimum = 1024;

// Builds the tree like the library's own builder, with the limits above.
class LimitedBuilder {
 public:
  explicit LimitedBuilder(Json& root) : root_(root) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  // The parser reports whole numbers without a minus sign through number_unsigned, so this one
  // gets those written with a minus, "-0" included.
  bool number_integer(std::int64_t v) {
    if (v >= 0 && v <= 255 && collect_byte(static_cast<std::uint8_t>(v))) return true;
    return add(Json(v));
  }
  bool number_unsigned(std::uint64_t v) {
    if (v <= 255 && collect_byte(static_cast<std::uint8_t>(v))) return true;
    return add(Json(v));
  }
  bool number_float(double v, const std::string&) { return add(Json(v)); }
  bool string(std::string& v) { return add(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return add(Json(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& k) {
    // Kept until place() stores the member's value. A nested object may then overwrite it, since
    // the outer key has been used by that time.
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!open(Json::array())) return false;
    // Set after open(), so that it marks the new array's frame and not its parent's.
    stack_.back().collecting = true;
    return true;
  }
  bool end_array() {
    Frame& top = stack_.back();
    // 1024 elements that are all bytes become a byte array, while 1023 become ordinary numbers. An
    // empty array stays an empty array.
    if (top.collecting && top.bytes.size() >= kPackedByteArrayMinimum)
      *top.value = byte_array_json(std::move(top.bytes));
    else
      flush_bytes(top);
    stack_.pop_back();
    return true;
  }

  // Throwing, instead of returning false, keeps parse_with_limits from handing back a half-built
  // tree.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    throw JsonInputError(describe_decode_error(e));
  }

 private:
  struct Frame {
    // Points into the tree under construction. It stays valid because the parent gets no new
    // element, and so cannot reallocate, until this container is closed.
    Json* value;
    bool collecting = false;  // an array whose elements so far were all bytes
    std::vector<std::uint8_t> bytes;
  };

  // False means the number was not taken and the caller must add it as an ordinary element. An
  // array of exactly kMaxByteArray bytes passes; the next byte throws.
  bool collect_byte(std::uint8_t b) {
    if (stack_.empty() || !stack_.back().collecting) return false;
    auto& bytes = stack_.back().bytes;
    if (bytes.size() >= kMaxByteArray) throw JsonInputError(byte_array_too_large_message());
    bytes.push_back(b);
    return true;
  }

  // The bytes collected so far become ordinary elements; the array is no
  // longer a byte array.
  static void flush_bytes(Frame& f) {
    if (f.collecting && !f.bytes.empty()) {
      auto& array = f.value->get_ref<Json::array_t&>();
      // The extra slot is for the element that ended the run of bytes.
      array.reserve(f.bytes.size() + 1);
      for (const std::uint8_t b : f.bytes) array.emplace_back(b);
    }
    f.collecting = false;
    f.bytes = {};
  }

  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& top = stack_.back();
    if (top.value->is_array()) {
      // Must come before the push to keep the order: in [1, 2, "a"], 1 and 2 are still only in the
      // frame when "a" arrives.
      flush_bytes(top);
      auto& array = top.value->get_ref<Json::array_t&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    // A repeated key finds the existing member, so the last value wins but keeps the first one's
    // position.
    Json& member = (*top.value)[std::move(key_)];
    member = std::move(v);
    return &member;
  }

  bool add(Json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Json&& container) {
    // Checked before anything is placed: 512 containers may be open at once, and opening one more
    // throws.
    if (stack_.size() >= kMaxJsonDepth) throw JsonInputError(json_too_deep_message());
    Json* slot = place(std::move(container));
    stack_.push_back({slot});
    return true;
  }

  Json& root_;
  std::vector<Frame> stack_;
  std::string key_;
};

// The characters of one line of a stream buffer: the end is the line feed
// (left for the caller) or the end of the stream.
class LineChars {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  LineChars() = default;
  explicit LineChars(std::streambuf* buffer) : buffer_(buffer) {}
  char operator*() const { return std::streambuf::traits_type::to_char_type(buffer_->sgetc()); }
  LineChars& operator++() {
    buffer_->sbumpc();
    return *this;
  }
  LineChars operator++(int) {
    LineChars before = *this;
    ++*this;
    return before;
  }
  // Compares only whether both are at the end, which is all the parser's loop needs; a
  // default-made LineChars is the end.
  bool operator==(const LineChars& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const {
    if (!buffer_) return true;
    const auto c = buffer_->sgetc();
    return c == std::streambuf::traits_type::eof() || c == '\n';
  }
  // The reading position belongs to the stream buffer, so advancing one copy advances them all.
  std::streambuf* buffer_ = nullptr;
};

template <class Input>
Json parse_with_limits(Input first, Input last) {
  Json root;
  LimitedBuilder builder(root);
  // The returned flag can be ignored, since the handlers return true or throw. Anything but white
  // space after the value is a parse error.
  Json::sax_parse(first, last, &builder);
  return root;
}

}  // namespace

std::string json_too_deep_message() { return "JSON 嵌套超过 " + std::to_string(kMaxJsonDepth) + " 层"; }

Json parse_json_limited(std::string_view text) { return parse_with_limits(text.begin(), text.end()); }

Json parse_json_line_limited(std::istream& in) {
  std::streambuf* buffer = in.rdbuf();
  struct SkipRestOfLine {
    std::streambuf* buffer;
    // Runs after a successful parse and after a throw alike, so the next call starts on a fresh
    // line even when this one was malformed.
    ~SkipRestOfLine() {
      using traits = std::streambuf::traits_type;
      for (auto c = buffer->sbumpc(); c != traits::eof() && c != '\n'; c = buffer->sbumpc()) {
      }
    }
  } skip{buffer};
  return parse_with_limits(LineChars(buffer), LineChars());
}

}  // namespace ondrix
