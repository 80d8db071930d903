#pragma once
// Reading record fields that may be missing: a missing key (or null for an
// optional) keeps the default already in `out`; a present key of the wrong
// type throws FieldError, naming the key path and the expected type in plain
// words (never the JSON library's own text).
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json.h"

namespace ondrix {

// A field of the wrong type: "字段 css_snippets[0].name 应为字符串".
class FieldError : public std::runtime_error {
 public:
  FieldError(std::string path, std::string expected)
      : std::runtime_error("字段 " + path + " 应为" + expected), path_(std::move(path)),
        expected_(std::move(expected)) {}
  const std::string& path() const { return path_; }      // empty: the value itself
  const std::string& expected() const { return expected_; }

  // The same error one level up, below `key` (an object key or "[3]").
  FieldError below(const std::string& key) const {
    if (path_.empty()) return {key, expected_};
    return {key + (path_.front() == '[' ? "" : ".") + path_, expected_};
  }

 private:
  std::string path_;
  std::string expected_;
};

// Throws FieldError for the value itself when `j` is not an object.
inline void require_object(const Json& j) {
  if (!j.is_object()) throw FieldError("", "对象");
}

namespace detail {
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
}  // namespace detail

// Decodes one value into `out`; FieldError (with an empty path for the value
// itself) when it has the wrong type.
template <class T>
void decode_value(const Json& v, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) throw FieldError("", "布尔值");
    out = v.get<bool>();
  } else if constexpr (std::is_unsigned_v<T>) {
    // Numbers convert silently in the JSON library (-1 to 2^64-1, 1.5 to 1);
    // an unsigned field takes only a non-negative whole number in range.
    const bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
    if (!whole || v.get<uint64_t>() > std::numeric_limits<T>::max()) throw FieldError("", "非负整数");
    out = v.get<T>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!v.is_number_integer()) throw FieldError("", "整数");
    out = v.get<T>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) throw FieldError("", "数字");
    out = v.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throw FieldError("", "字符串");
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<T, Json>) {
    out = v;
  } else if constexpr (detail::is_vector<T>::value) {
    if (!v.is_array()) throw FieldError("", "数组");
    T items(v.size());
    for (size_t i = 0; i < items.size(); ++i) {
      try {
        decode_value(v[i], items[i]);
      } catch (const FieldError& e) {
        throw e.below("[" + std::to_string(i) + "]");
      }
    }
    out = std::move(items);
  } else if constexpr (detail::is_pair<T>::value) {
    // A pair is written as a two-element array.
    if (!v.is_array() || v.size() != 2) throw FieldError("", "两项的数组");
    try {
      decode_value(v[0], out.first);
    } catch (const FieldError& e) {
      throw e.below("[0]");
    }
    try {
      decode_value(v[1], out.second);
    } catch (const FieldError& e) {
      throw e.below("[1]");
    }
  } else if constexpr (detail::is_string_map<T>::value) {
    if (!v.is_object()) throw FieldError("", "对象");
    T items;
    for (const auto& [key, item] : v.items()) {
      try {
        decode_value(item, items[key]);
      } catch (const FieldError& e) {
        throw e.below(key);
      }
    }
    out = std::move(items);
  } else {
    // A record: its from_json reads its own fields with read_field.
    require_object(v);
    out = v.template get<T>();
  }
}

template <class T>
void decode_value(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  T value{};
  decode_value(v, value);
  out = std::move(value);
}

template <class T>
void read_field(const Json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end()) return;
  try {
    decode_value(*it, out);
  } catch (const FieldError& e) {
    throw e.below(key);
  }
}

template <class T>
Json optional_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace ondrix
