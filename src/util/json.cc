/*
 * Turns values into compact JSON text and back, giving special treatment to binary values that
 * stand for ready JSON text, raw byte arrays or text still lying in a file. dump_special builds
 * the whole result in one string, while write_special walks the same shapes and puts each piece on
 * a stream as soon as it is made. Both leave a subtree without special values to the library's own
 * dump. The expand functions go the other way and make ordinary values of the special ones.
 */
#include "util/json.h"

#include <cstdint>
#include <ostream>
#include <stdexcept>

#include "platform/file_send.h"
#include "util/file_text_json.h"

namespace ondrix {
namespace {

// Marks the binary values that hold JSON text ('J') and byte arrays ('B').
constexpr std::uint8_t kPreserializedSubtype = 0x4A;
constexpr std::uint8_t kByteArraySubtype = 0x42;

// is_binary() has to come first, because get_binary() throws on a value of another kind.
bool has_subtype(const Json& value, std::uint8_t subtype) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == subtype;
}

// The replace handler is what keeps invalid UTF-8 from throwing, which is the library's default.
void dump_plain(const Json& value, std::string& out) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Looks into arrays as well as objects and stops at the first hit; a subtree with none is walked
// completely.
bool holds_special(const Json& value) {
  if (value.is_binary()) return is_preserialized_json(value) || is_byte_array_json(value) || is_file_text_json(value);
  if (!value.is_structured()) return false;
  for (const auto& member : value)
    if (holds_special(member)) return true;
  return false;
}

// performance-critical: every byte of a file read for the page passes here.
void dump_bytes(const Json::binary_t& bytes, std::string& out) {
  // The longest element is four characters ("255,") and the brackets add two, so the appends below
  // never reallocate.
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out += '[';
  bool first = true;
  for (const std::uint8_t b : bytes) {
    if (!first) out += ',';
    first = false;
    // The size tests drop leading zeros: 7 gives "7", 42 gives "42", and 205 gives 2, then 205 /
    // 10 % 10 = 0, then 5.
    if (b >= 100) out += static_cast<char>('0' + b / 100);
    if (b >= 10) out += static_cast<char>('0' + b / 10 % 10);
    out += static_cast<char>('0' + b % 10);
  }
  out += ']';
}

void dump_special(const Json& value, std::string& out) {
  if (is_preserialized_json(value)) {
    const auto& bytes = value.get_binary();
    // Copied without parsing, so the text must already be well-formed JSON or the whole result is
    // broken.
    out.append(bytes.begin(), bytes.end());
    return;
  }
  if (is_byte_array_json(value)) return dump_bytes(value.get_binary(), out);
  if (is_file_text_json(value)) return append_file_text(*file_text_of(value), out);
  // Past this line the value is a container with a special value somewhere below it, so whatever
  // is not an array is an object.
  if (!holds_special(value)) return dump_plain(value, out);
  if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      dump_special(element, out);
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    if (!first) out += ',';
    first = false;
    // Wrapping the key in a Json lets the library quote and escape it.
    dump_plain(Json(key), out);
    out += ':';
    dump_special(member, out);
  }
  out += '}';
}

// Sends a file text straight from its file to `fd`, or through `out` when
// there is no descriptor.
void write_file_text_to(const FileText& text, std::ostream& out, int fd) {
  if (fd < 0) return write_file_text(text, out);
  // Earlier parts may still sit in the stream's buffer. They must reach `fd` before the file's
  // bytes, or the answer would arrive out of order.
  out.flush();
  if (!out) throw std::runtime_error("cannot write the answer");
  if (platform::send_file_range(fd, text.fd.get(), text.offset, text.length) != 0)
    throw std::runtime_error("cannot send the answer's text from its file");
}

void write_special(const Json& value, std::ostream& out, int fd) {
  if (is_preserialized_json(value)) {
    const auto& bytes = value.get_binary();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  if (is_file_text_json(value)) return write_file_text_to(*file_text_of(value), out, fd);
  // A byte array also takes this path, since it is not structured. It is built as one string
  // first, so a full 64 MiB array can need about 256 MiB of text.
  if (!value.is_structured() || !holds_special(value)) {
    std::string text;
    dump_special(value, text);
    out << text;
    return;
  }
  const bool array = value.is_array();
  out << (array ? '[' : '{');
  bool first = true;
  // For an array, items() gives the index as the key, so the key is written for objects alone.
  for (const auto& [key, member] : value.items()) {
    if (!first) out << ',';
    first = false;
    if (!array) out << dump_compact(Json(key)) << ':';
    write_special(member, out, fd);
  }
  out << (array ? ']' : '}');
}

}  // namespace

// A negative descriptor makes file texts go through `out`.
void write_compact(const Json& value, std::ostream& out) { write_special(value, out, -1); }

void write_compact(const Json& value, std::ostream& out, int fd) { write_special(value, out, fd); }

std::string dump_compact(const Json& value) {
  if (!holds_special(value)) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  dump_special(value, out);
  return out;
}

// Special values are not recognised here: the library writes a binary value as an object with
// "bytes" and "subtype". Expand them before calling this.
std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json preserialized_json(std::string_view text) {
  return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kPreserializedSubtype);
}

Json preserialized_json(std::vector<std::uint8_t>&& text) {
  return Json::binary(std::move(text), kPreserializedSubtype);
}

bool is_preserialized_json(const Json& value) { return has_subtype(value, kPreserializedSubtype); }

Json byte_array_json(std::vector<std::uint8_t> bytes) { return Json::binary(std::move(bytes), kByteArraySubtype); }

bool is_byte_array_json(const Json& value) { return has_subtype(value, kByteArraySubtype); }

std::string byte_array_too_large_message() {
  return "字节数组超过 " + std::to_string(kMaxByteArray / (1024 * 1024)) + " MB 上限（" +
         std::to_string(kMaxByteArray) + " 字节）";
}

// Descends through objects only, so a preserialized value inside an array stays as it is, and so
// does a byte array. Json::parse throws when the text is malformed.
Json expand_preserialized_json(Json value) {
  if (is_preserialized_json(value)) {
    const auto& bytes = value.get_binary();
    return Json::parse(bytes.begin(), bytes.end());
  }
  if (is_file_text_json(value)) {
    std::string text;
    append_file_text(*file_text_of(value), text);
    return Json::parse(text);
  }
  if (value.is_object())
    for (auto& member : value) member = expand_preserialized_json(std::move(member));
  return value;
}

Json expand_special_json(Json value) {
  if (is_byte_array_json(value)) {
    const auto& bytes = value.get_binary();
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(bytes.size());
    for (const std::uint8_t b : bytes) array.push_back(b);
    return array;
  }
  // The result needs no second pass, because parsing JSON text never yields binary values.
  if (is_preserialized_json(value) || is_file_text_json(value)) return expand_preserialized_json(std::move(value));
  if (value.is_structured() && holds_special(value))
    for (auto& member : value) member = expand_special_json(std::move(member));
  return value;
}

}  // namespace ondrix
