#include "util/unicode_text.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <stdexcept>
#include <variant>

#include "platform/shared_library.h"

namespace ondrix {
namespace {

// Start of the scalar that ends just before `end` in `s`.
size_t previous_scalar_start(std::string_view s, size_t end) {
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

// ICU's names carry its major version (ucasemap_open_72); its headers map
// the plain names to them, so the text of the expanded name is the symbol.
#define ONDRIX_ICU_TEXT_(x) #x
#define ONDRIX_ICU_TEXT(x) ONDRIX_ICU_TEXT_(x)

// ICU (and its 30 MB of data) is loaded by the first text that is not
// ASCII, not at start-up.
struct CaseMapper {
  UCaseMap* map = nullptr;
  decltype(&::ucasemap_utf8ToLower) to_lower = nullptr;
};

const CaseMapper& root_case_mapper() {
  static const CaseMapper mapper = [] {
    auto opened = platform::SharedLibrary::open("libicuuc.so." ONDRIX_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM));
    if (auto* why = std::get_if<std::string>(&opened)) throw std::runtime_error("ICU: " + *why);
    const auto& lib = std::get<platform::SharedLibrary>(opened);
    auto open = reinterpret_cast<decltype(&::ucasemap_open)>(lib.symbol(ONDRIX_ICU_TEXT(ucasemap_open)));
    auto error_name = reinterpret_cast<decltype(&::u_errorName)>(lib.symbol(ONDRIX_ICU_TEXT(u_errorName)));
    CaseMapper m;
    m.to_lower = reinterpret_cast<decltype(m.to_lower)>(lib.symbol(ONDRIX_ICU_TEXT(ucasemap_utf8ToLower)));
    if (!open || !error_name || !m.to_lower) throw std::runtime_error("ICU: case mapping functions missing");
    UErrorCode err = U_ZERO_ERROR;
    // "" names the root locale (nullptr would pick up the user's locale).
    m.map = open("", U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err)) throw std::runtime_error(std::string("ICU case map: ") + error_name(err));
    return m;
  }();
  return mapper;
}

}  // namespace

bool is_unicode_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

size_t leading_space_length(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      ++i;
      continue;
    }
    size_t next = i;
    if (!is_unicode_space(decode_utf8(s, next))) break;
    i = next;
  }
  return i;
}

std::string_view trim_unicode_start(std::string_view s) { return s.substr(leading_space_length(s)); }

std::string_view trim_unicode(std::string_view s) {
  s.remove_prefix(leading_space_length(s));
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      s.remove_suffix(1);
      continue;
    }
    const size_t start = previous_scalar_start(s, s.size());
    size_t next = start;
    if (!is_unicode_space(decode_utf8(s, next))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

void ascii_lower_copy(const char* in, size_t n, char* out) {
  // Written as a plain loop over bytes so the compiler vectorises it.
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    out[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
  }
}

void ascii_lower_into(std::string_view s, std::string& out) {
  out.resize(s.size());
  ascii_lower_copy(s.data(), s.size(), out.data());
}

void append_lower_full(std::string_view s, std::string& out) {
  const size_t start = out.size();
  if (is_ascii(s)) {
    out.resize(start + s.size());
    ascii_lower_copy(s.data(), s.size(), out.data() + start);
    return;
  }
  // A lower-cased scalar takes at most three times the bytes of the original.
  size_t capacity = s.size() * 3 + 16;
  for (;;) {
    out.resize(start + capacity);
    UErrorCode err = U_ZERO_ERROR;
    const CaseMapper& mapper = root_case_mapper();
    const int32_t len = mapper.to_lower(mapper.map, out.data() + start,
                                             static_cast<int32_t>(capacity), s.data(),
                                             static_cast<int32_t>(s.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      capacity = static_cast<size_t>(len);
      continue;
    }
    if (U_FAILURE(err)) {
      // Only invalid input fails; keep the text as it is rather than lose it.
      out.resize(start);
      out.append(s);
      return;
    }
    out.resize(start + static_cast<size_t>(len));
    return;
  }
}

std::string lower_full(std::string_view s) {
  std::string out;
  append_lower_full(s, out);
  return out;
}

std::string_view first_scalars(std::string_view s, size_t max_scalars) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count == max_scalars) return s.substr(0, i);
    ++count;
  }
  return s;
}

}  // namespace ondrix
