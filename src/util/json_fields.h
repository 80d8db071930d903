#pragma once
// Reading record fields that may be missing: a missing key (or null for an
// optional) keeps the default already in `out`; a present key of the wrong
// type throws Json::exception, naming the key.
#include <optional>
#include <string>
#include <type_traits>

#include "util/json.h"

namespace ondrix {

template <class T>
void read_field(const Json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end()) return;
  try {
    // Numbers convert silently in the JSON library (-1 to 2^64-1, 1.5 to 1);
    // an unsigned field takes only a non-negative whole number.
    if constexpr (std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
      const bool whole = it->is_number_unsigned() ||
                         (it->is_number_integer() && it->template get<int64_t>() >= 0);
      if (!whole)
        throw Json::type_error::create(302, "expected a non-negative integer", nullptr);
    }
    out = it->template get<T>();
  } catch (const Json::exception& e) {
    throw Json::other_error::create(599, std::string("field `") + key + "`: " + e.what(), nullptr);
  }
}

template <class T>
void read_field(const Json& object, const char* key, std::optional<T>& out) {
  auto it = object.find(key);
  if (it == object.end()) return;
  if (it->is_null()) {
    out.reset();
    return;
  }
  T value{};
  read_field(object, key, value);
  out = std::move(value);
}

template <class T>
Json optional_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace ondrix
