#include "vault/front_matter.h"

#include <yaml.h>

#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <cmath>
#include <optional>
#include <algorithm>
#include <set>

#include "util/unicode_text.h"

namespace ondrix::vault {
namespace {

bool is_closing_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line == "---" || line == "...";
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string float_text(double v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v < 0 ? "-.inf" : ".inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parse_double(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) return s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// --- the values the field rules look at ------------------------------------

// A scalar as written: plain scalars are typed by the core schema, quoted and
// block scalars (and those tagged !!str) are strings.
// The text views the YAML text or the library's node, both alive while the
// fields are read.
struct Scalar {
  std::string_view text;
  bool plain = true;
};

// A field's value reduced to what the rules need. Items that are not scalars
// (mappings, sequences, tagged values) are nullopt.
struct FieldValue {
  enum class Shape { null, scalar, sequence, other } shape = Shape::null;
  Scalar scalar;
  std::vector<std::optional<Scalar>> items;
};

// The four keys the rules read; nullopt when the key is absent.
struct Fields {
  std::optional<FieldValue> aliases, alias, tags, tag;
  std::optional<FieldValue>* slot(std::string_view key) {
    if (key == "aliases") return &aliases;
    if (key == "alias") return &alias;
    if (key == "tags") return &tags;
    if (key == "tag") return &tag;
    return nullptr;
  }
};

enum class Kind { null, boolean, number, string };
struct Typed {
  Kind kind;
  std::string text;  // the number's text, or "true"/"false"; empty for a string
};

Typed typed(const Scalar& s) {
  if (!s.plain) return {Kind::string, {}};
  PlainScalar p = type_plain_scalar(s.text);
  switch (p.kind) {
    case PlainScalar::Kind::null: return {Kind::null, {}};
    case PlainScalar::Kind::boolean: return {Kind::boolean, std::move(p.text)};
    case PlainScalar::Kind::number: return {Kind::number, std::move(p.text)};
    case PlainScalar::Kind::string: break;
  }
  return {Kind::string, {}};
}

// A field's value as a list of strings.
std::vector<std::string> string_list(const FieldValue& v) {
  std::vector<std::string> out;
  if (v.shape == FieldValue::Shape::sequence) {
    for (const auto& item : v.items) {
      if (!item) continue;
      Typed t = typed(*item);
      if (t.kind == Kind::string)
        out.emplace_back(trim_unicode(item->text));
      else if (t.kind == Kind::number || t.kind == Kind::boolean)
        out.push_back(std::move(t.text));
    }
  } else if (v.shape == FieldValue::Shape::scalar) {
    Typed t = typed(v.scalar);
    if (t.kind == Kind::string)
      out.emplace_back(trim_unicode(v.scalar.text));
    else if (t.kind == Kind::number)
      out.push_back(std::move(t.text));
  }
  return out;
}

FrontMatterFields fields_from(const Fields& f) {
  FrontMatterFields out;
  if (f.aliases || f.alias) out.aliases = string_list(f.aliases ? *f.aliases : *f.alias);
  if (f.tags || f.tag) {
    for (const auto& element : string_list(f.tags ? *f.tags : *f.tag)) {
      std::string_view rest = element;
      while (true) {
        size_t comma = rest.find(',');
        std::string_view piece = trim_unicode(rest.substr(0, comma));
        if (!piece.empty()) out.tags.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  return out;
}

// Whether a key given as plain text is a string key (it could be a number,
// a boolean or null under the core schema).
bool is_string_key(std::string_view key) { return type_plain_scalar(key).kind == PlainScalar::Kind::string; }

// --- through the YAML library -------------------------------------------------

// Reads the event stream of a YAML parser that keeps its own stacks (no
// recursion, no hang on malformed input) and keeps only what the rules look
// at: the top-level mapping's scalar keys, and for each value its scalar or
// its sequence of scalars. Deeper nodes are skipped by counting depth.
class YamlEvents {
 public:
  explicit YamlEvents(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~YamlEvents() {
    if (has_event_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  YamlEvents(const YamlEvents&) = delete;
  YamlEvents& operator=(const YamlEvents&) = delete;

  // The next event, or nullptr on a syntax error.
  const yaml_event_t* next() {
    if (has_event_) yaml_event_delete(&event_);
    has_event_ = yaml_parser_parse(&parser_, &event_) != 0;
    return has_event_ ? &event_ : nullptr;
  }

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool has_event_ = false;
};

std::string_view text_of(const yaml_char_t* s, size_t n) {
  return s ? std::string_view(reinterpret_cast<const char*>(s), n) : std::string_view();
}
std::string_view text_of(const yaml_char_t* s) { return s ? text_of(s, std::strlen(reinterpret_cast<const char*>(s))) : std::string_view(); }

// A scalar event as the rules see it: plain scalars are typed later, quoted
// and block scalars (and those tagged !!str or "!") are strings; a scalar
// with any other explicit tag is not a scalar for the rules.
std::optional<Scalar> scalar_of(const yaml_event_t& e, std::deque<std::string>& arena) {
  const std::string_view tag = text_of(e.data.scalar.tag);
  const auto& value = arena.emplace_back(text_of(e.data.scalar.value, e.data.scalar.length));
  if (tag.empty()) return Scalar{value, e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE};
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return Scalar{value, false};
  return std::nullopt;
}

constexpr size_t kMaxFlowNesting = 256;

// Whether "[" and "{" ever stand more than `limit` deep, counted over the raw
// text (brackets inside quotes count too: an over-estimate, never an under-).
bool flow_nesting_exceeds(std::string_view text, size_t limit) {
  size_t depth = 0;
  for (char c : text) {
    if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string_view anchor_of(const yaml_event_t& e) {
  switch (e.type) {
    case YAML_SCALAR_EVENT: return text_of(e.data.scalar.anchor);
    case YAML_SEQUENCE_START_EVENT: return text_of(e.data.sequence_start.anchor);
    case YAML_MAPPING_START_EVENT: return text_of(e.data.mapping_start.anchor);
    default: return {};
  }
}

// Reads one node whose first event is `first` (already taken), reduced to a
// field value. Anchored nodes are remembered so that aliases give the same
// value without copying the text they stand for. False on a syntax error.
class NodeReader {
 public:
  explicit NodeReader(YamlEvents& events) : events_(events) {}

  bool read(const yaml_event_t& first, FieldValue& out) { return read_node(first, out, true); }

 private:
  // `with_items` reads a sequence's items; below the top level a collection
  // is only "not a scalar" and is skipped without recursion.
  bool read_node(const yaml_event_t& first, FieldValue& out, bool with_items) {
    const std::string anchor(anchor_of(first));
    switch (first.type) {
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(std::string(text_of(first.data.alias.anchor)));
        if (it == anchors_.end()) return false;  // an alias to no anchor is an error
        out = it->second;
        return true;
      }
      case YAML_SCALAR_EVENT:
        if (auto s = scalar_of(first, arena_)) {
          out.shape = FieldValue::Shape::scalar;
          out.scalar = *s;
        } else {
          out.shape = FieldValue::Shape::other;
        }
        break;
      case YAML_SEQUENCE_START_EVENT:
        if (with_items) {
          out.shape = FieldValue::Shape::sequence;
          if (!read_items(out.items)) return false;
          break;
        }
        [[fallthrough]];
      case YAML_MAPPING_START_EVENT:
        out.shape = FieldValue::Shape::other;
        if (!skip_rest()) return false;
        break;
      default: return false;
    }
    if (!anchor.empty()) anchors_[anchor] = out;
    return true;
  }

  // Items of a sequence whose start was taken, up to its end.
  bool read_items(std::vector<std::optional<Scalar>>& items) {
    while (true) {
      const yaml_event_t* e = events_.next();
      if (!e) return false;
      if (e->type == YAML_SEQUENCE_END_EVENT) return true;
      FieldValue item;
      if (!read_node(*e, item, false)) return false;
      if (item.shape == FieldValue::Shape::scalar)
        items.emplace_back(item.scalar);
      else
        items.emplace_back(std::nullopt);
    }
  }

  // Skips to the end of the collection whose start was taken; anchors inside
  // it keep their scalar, or stand for "not a scalar".
  bool skip_rest() {
    size_t depth = 1;
    while (depth > 0) {
      const yaml_event_t* e = events_.next();
      if (!e) return false;
      if (const std::string anchor(anchor_of(*e)); !anchor.empty()) {
        FieldValue& v = anchors_[anchor];
        v = FieldValue{};
        v.shape = FieldValue::Shape::other;
        if (e->type == YAML_SCALAR_EVENT)
          if (auto scalar = scalar_of(*e, arena_)) {
            v.shape = FieldValue::Shape::scalar;
            v.scalar = *scalar;
          }
      }
      if (e->type == YAML_ALIAS_EVENT && !anchors_.count(std::string(text_of(e->data.alias.anchor)))) return false;
      if (e->type == YAML_SEQUENCE_START_EVENT || e->type == YAML_MAPPING_START_EVENT) ++depth;
      if (e->type == YAML_SEQUENCE_END_EVENT || e->type == YAML_MAPPING_END_EVENT) --depth;
    }
    return true;
  }

  YamlEvents& events_;
  std::deque<std::string> arena_;
  std::map<std::string, FieldValue> anchors_;
};

// --- a fast reader for the common simple shape ---------------------------------

// Characters YAML treats specially somewhere (line breaks of YAML 1.1, the
// byte-order mark, non-characters, tabs, carriage returns not ending a line,
// C0 and C1 controls): text holding one goes to the YAML library.
bool has_special_characters(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    if (c == '\n' || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) continue;
    if (c < 0x80) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
    if (c == 0xE2 && s.substr(i, 3) >= "\xE2\x80\xA8" && s.substr(i, 3) <= "\xE2\x80\xA9") return true;
    if (c == 0xEF && (s.substr(i, 3) == "\xEF\xBB\xBF" || s.substr(i, 3) == "\xEF\xBF\xBE" ||
                      s.substr(i, 3) == "\xEF\xBF\xBF"))
      return true;
  }
  return false;
}

constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A quoted scalar without escapes, alone on its piece of line.
std::optional<Scalar> simple_quoted(std::string_view s) {
  const char q = s[0];
  size_t close = s.find(q, 1);
  if (close == std::string_view::npos || close != s.size() - 1) return std::nullopt;
  std::string_view inner = s.substr(1, close - 1);
  if (q == '"' && inner.find('\\') != std::string_view::npos) return std::nullopt;
  return Scalar{inner, false};
}

// A plain or quoted scalar; `flow` for an item inside brackets.
std::optional<Scalar> simple_scalar(std::string_view s, bool flow) {
  s = trim_spaces(s);
  if (s.empty()) return std::nullopt;
  if (s[0] == '\'' || s[0] == '"') return simple_quoted(s);
  if (kIndicators.find(s[0]) != std::string_view::npos || s.back() == ':') return std::nullopt;
  for (size_t i = 1; i < s.size(); ++i) {
    // ": " starts a mapping value and " #" a comment; inside brackets a
    // colon or hash is left to the library.
    if (s[i] == ':' && (flow || s[i + 1] == ' ')) return std::nullopt;
    if (s[i] == '#' && (flow || s[i - 1] == ' ')) return std::nullopt;
  }
  return Scalar{s, true};
}

std::optional<FieldValue> simple_value(std::string_view s) {
  FieldValue v;
  if (s[0] != '[') {
    auto scalar = simple_scalar(s, false);
    if (!scalar) return std::nullopt;
    v.shape = FieldValue::Shape::scalar;
    v.scalar = std::move(*scalar);
    return v;
  }
  s = trim_spaces(s);
  if (s.back() != ']') return std::nullopt;
  std::string_view inner = s.substr(1, s.size() - 2);
  for (char c : inner)
    if (c == '[' || c == ']' || c == '{' || c == '}') return std::nullopt;
  v.shape = FieldValue::Shape::sequence;
  if (trim_spaces(inner).empty()) return v;
  while (true) {
    size_t comma = inner.find(',');
    auto item = simple_scalar(inner.substr(0, comma), true);
    if (!item) return std::nullopt;
    v.items.push_back(std::move(*item));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return v;
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<FrontMatterFields> read_simple_front_matter(std::string_view yaml) {
  if (has_special_characters(yaml)) return std::nullopt;
  Fields fields;
  std::vector<std::string_view> keys;
  keys.reserve(16);
  FieldValue* open = nullptr;  // the value of a key written without one, taking "- item" lines
  bool key_open = false;
  size_t item_indent = std::string_view::npos;
  for (size_t pos = 0; pos < yaml.size();) {
    size_t nl = yaml.find('\n', pos);
    std::string_view line = yaml.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? yaml.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    if (indent == line.size()) continue;  // a blank line
    std::string_view rest = line.substr(indent);
    if (rest[0] == '#') continue;  // a comment line
    if (rest[0] == '-' && (rest.size() == 1 || rest[1] == ' ')) {
      if (!key_open || rest.size() == 1) return std::nullopt;
      if (item_indent == std::string_view::npos) item_indent = indent;
      if (indent != item_indent) return std::nullopt;
      auto item = simple_scalar(rest.substr(2), false);
      if (!item) return std::nullopt;
      if (open) {
        open->shape = FieldValue::Shape::sequence;
        open->items.push_back(std::move(*item));
      }
      continue;
    }
    if (indent != 0) return std::nullopt;
    size_t k = 0;
    while (k < line.size() && is_key_char(line[k])) ++k;
    if (k == 0 || line[0] == '-' || k >= line.size() || line[k] != ':') return std::nullopt;
    if (k + 1 < line.size() && line[k + 1] != ' ') return std::nullopt;
    const std::string_view key = line.substr(0, k);
    if (is_string_key(key)) {
      // A key given twice makes the document invalid, as for a strict reader.
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) return FrontMatterFields{};
      keys.push_back(key);
    }
    std::optional<FieldValue>* slot = fields.slot(key);
    std::string_view value = trim_spaces(line.substr(k + 1));
    item_indent = std::string_view::npos;
    if (value.empty()) {
      key_open = true;
      open = slot ? &slot->emplace() : nullptr;
      continue;
    }
    key_open = false;
    open = nullptr;
    auto v = simple_value(value);
    if (!v) return std::nullopt;
    if (slot) *slot = std::move(*v);
  }
  return fields_from(fields);
}

FrontMatterFields read_front_matter_yaml(std::string_view yaml) {
  // The parser's time grows with the square of the flow nesting; no real
  // note nests brackets this deep, so such text counts as invalid.
  if (flow_nesting_exceeds(yaml, kMaxFlowNesting)) return {};
  YamlEvents events(yaml);
  NodeReader nodes(events);
  auto expect = [&](yaml_event_type_t type) {
    const yaml_event_t* e = events.next();
    return e && e->type == type;
  };
  // Exactly one document whose root is a mapping.
  if (!expect(YAML_STREAM_START_EVENT) || !expect(YAML_DOCUMENT_START_EVENT)) return {};
  const yaml_event_t* root = events.next();
  if (!root || root->type != YAML_MAPPING_START_EVENT) return {};
  Fields fields;
  std::set<std::string, std::less<>> seen;
  while (true) {
    const yaml_event_t* e = events.next();
    if (!e) return {};
    if (e->type == YAML_MAPPING_END_EVENT) break;
    FieldValue key;
    if (!nodes.read(*e, key)) return {};
    const yaml_event_t* v = events.next();
    if (!v) return {};
    FieldValue value;
    if (!nodes.read(*v, value)) return {};
    if (key.shape != FieldValue::Shape::scalar || typed(key.scalar).kind != Kind::string) continue;
    // A key given twice makes the document invalid, as for a strict reader.
    if (!seen.emplace(key.scalar.text).second) return {};
    if (auto* slot = fields.slot(key.scalar.text)) *slot = std::move(value);
  }
  if (!expect(YAML_DOCUMENT_END_EVENT) || !expect(YAML_STREAM_END_EVENT)) return {};
  return fields_from(fields);
}

FrontMatterFields read_front_matter(std::string_view yaml) {
  if (auto simple = read_simple_front_matter(yaml)) return std::move(*simple);
  return read_front_matter_yaml(yaml);
}

FrontMatterSplit split_front_matter(std::string_view text) {
  FrontMatterSplit none;
  none.body = text;
  size_t start;
  if (text.starts_with("---\n"))
    start = 4;
  else if (text.starts_with("---\r\n"))
    start = 5;
  else
    return none;
  for (size_t pos = start; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    if (is_closing_line(text.substr(pos, end - pos))) {
      FrontMatterSplit fm;
      fm.present = true;
      fm.yaml = text.substr(start, pos - start);
      fm.body = text.substr(end);
      size_t newlines = 0;
      for (char c : fm.yaml) newlines += c == '\n';
      fm.body_line = static_cast<uint32_t>(newlines + 2);
      return fm;
    }
    pos = end;
  }
  return none;
}

PlainScalar type_plain_scalar(std::string_view s) {
  using K = PlainScalar::Kind;
  // Text starting with a letter can only be one of the null and boolean
  // words; every number starts with a digit, a sign or a dot.
  if (!s.empty() && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
    if (s.size() > 5) return {K::string, {}};
    if (s == "null" || s == "Null" || s == "NULL") return {K::null, {}};
    if (s == "true" || s == "True" || s == "TRUE") return {K::boolean, "true"};
    if (s == "false" || s == "False" || s == "FALSE") return {K::boolean, "false"};
    return {K::string, {}};
  }
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return {K::null, {}};
  if (s == "true" || s == "True" || s == "TRUE") return {K::boolean, "true"};
  if (s == "false" || s == "False" || s == "FALSE") return {K::boolean, "false"};

  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    const bool hex = s[1] == 'x';
    std::string_view digits = s.substr(2);
    if (all_of(digits, hex ? is_hex : is_octal)) {
      uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 8);
      if (ec == std::errc()) return {K::number, std::to_string(v)};
      return {K::string, {}};  // too large for an integer: kept as text
    }
  }

  std::string_view unsigned_part = s;
  if (s[0] == '-' || s[0] == '+') unsigned_part.remove_prefix(1);
  if (all_of(unsigned_part, is_digit)) {
    std::string_view digits = s[0] == '+' ? s.substr(1) : s;
    int64_t v = 0;
    auto [p1, e1] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (e1 == std::errc()) return {K::number, std::to_string(v)};
    uint64_t u = 0;
    auto [p2, e2] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
    if (e2 == std::errc()) return {K::number, std::to_string(u)};
    if (auto d = parse_double(s)) return {K::number, float_text(*d)};
  }

  if (is_core_float(s)) {
    if (auto d = parse_double(s)) return {K::number, float_text(*d)};
  }
  std::string_view inf = s;
  bool negative = false;
  if (!inf.empty() && (inf[0] == '-' || inf[0] == '+')) {
    negative = inf[0] == '-';
    inf.remove_prefix(1);
  }
  if (inf == ".inf" || inf == ".Inf" || inf == ".INF") return {K::number, negative ? "-.inf" : ".inf"};
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return {K::number, ".nan"};
  return {K::string, {}};
}

}  // namespace ondrix::vault
