/*
 * Finds declarations in source text by trying an ordered list of regular expressions on each line.
 * The text is cut into lines, which an Extractor made for one language takes in order; the first
 * pattern that fits decides the symbol, and type names seen earlier supply its container. The
 * compiled patterns are shared by all threads, while each thread keeps its own match buffers.
 * Lines must be fed from top to bottom, because the container depends on what came before.
 */
#include "code_index/extract.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "util/unicode_text.h"

namespace ondrix::code_index {
namespace {

// Each value is the index of its pattern in kPatternText, so both lists must keep the same order.
// kPatternCount sizes the arrays and has to stay last.
enum PatternId {
  kClass,
  kType,
  kFunction,
  kArrow,
  kMethod,
  kField,
  kPyClass,
  kPyDef,
  kJavaType,
  kJavaMethod,
  kPatternCount
};

// The patterns exactly as designed; matched against one line at a time.
constexpr std::array<const char*, kPatternCount> kPatternText = {
    R"re(^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+([A-Za-z_$][\w$]*))re",
    R"re(^\s*(?:export\s+)?(?:declare\s+)?(?:interface|type)\s+([A-Za-z_$][\w$]*))re",
    R"re(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*))re",
    R"re(^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:async\s+)?(?:function\b|\([^)]*\)\s*(?::[^=]+)?=>|[A-Za-z_$][\w$]*\s*=>))re",
    R"re(^\s+(?:(?:public|private|protected|static|readonly|async|get|set|override|abstract)\s+)*([A-Za-z_$][\w$]*)\s*\([^)]*\)\s*(?::\s*[^{]+)?\{)re",
    R"re(^\s{2,}(?:(?:public|private|protected)\s+)+(?:readonly\s+)?(?:static\s+)?([A-Za-z_$][\w$]*)\s*[?!]?\s*(?::[^=;]+)?=)re",
    R"re(^(\s*)class\s+([A-Za-z_]\w*))re",
    R"re(^(\s*)(?:async\s+)?def\s+([A-Za-z_]\w*))re",
    R"re(^\s*(?:@[\w.]+(?:\([^)]*\))?\s+)*(?:(?:public|private|protected|static|final|abstract|sealed|non-sealed|strictfp)\s+)*(class|interface|enum|record)\s+([A-Za-z_$][\w$]*))re",
    R"re(^\s*(?:(?:public|private|protected|static|final|synchronized|abstract|native|default|strictfp)\s+)*(?:<[^>=]+>\s*)?[\w$.\[\]<>,? ]+?\s+([A-Za-z_$][\w$]*)\s*\([^)]*\)\s*(?:throws\s+[\w$., ]+)?[;{])re",
};

// Backtracking on a pathological line (say 1 MB of "a a a (") is bounded:
// past these limits the pattern counts as not matching.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr size_t kJitStackMax = 4 << 20;

// Compiles the whole set on first use. The function-local static makes that happen once even when
// several threads arrive together, and matching only reads the compiled code.
class Patterns {
 public:
  static const Patterns& get() {
    static const Patterns patterns;
    return patterns;
  }
  const pcre2_code* operator[](PatternId id) const { return code_[id]; }

 private:
  Patterns() {
    for (int i = 0; i < kPatternCount; ++i) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      // UCP lets \s and \w follow Unicode, so a name such as "naïve" is captured whole; its first
      // character must still come from the ASCII set in the pattern.
      code_[i] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPatternText[i]), PCRE2_ZERO_TERMINATED,
                               PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &err, &offset, nullptr);
      if (!code_[i]) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(err, message, sizeof message);
        std::fprintf(stderr, "symbol pattern %d does not compile at %zu: %s\n", i,
                     static_cast<size_t>(offset), reinterpret_cast<char*>(message));
        // The patterns are fixed text, so a failure is a mistake in the table. Stopping here keeps
        // a null code from reaching pcre2_match.
        std::abort();
      }
      // Without JIT support the interpreter gives the same answers, only slower.
      pcre2_jit_compile(code_[i], PCRE2_JIT_COMPLETE);
    }
  }
  std::array<pcre2_code*, kPatternCount> code_{};
};

// Per-thread match state: the compiled patterns are shared, match data and
// the JIT stack are not.
class Matcher {
 public:
  // Four offset pairs hold the whole match and three groups; the patterns have at most two. A
  // pattern with more than three groups needs a larger number here, or match() would see 0 and
  // report no match.
  Matcher()
      : data_(pcre2_match_data_create(4, nullptr)),
        context_(pcre2_match_context_create(nullptr)),
        stack_(pcre2_jit_stack_create(32 << 10, kJitStackMax, nullptr)) {
    pcre2_set_match_limit(context_, kMatchLimit);
    if (stack_) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
  ~Matcher() {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // The line is valid UTF-8 (the whole file was checked once).
  bool match(PatternId id, std::string_view line) {
    subject_ = line;
    const int rc = pcre2_match(Patterns::get()[id], reinterpret_cast<PCRE2_SPTR>(line.data()),
                               line.size(), 0, PCRE2_NO_UTF_CHECK, data_, context_);
    // A negative result covers both "no match" and an exceeded limit, so a line that is too costly
    // is treated like one that does not fit.
    return rc > 0;
  }
  // Valid only after a successful match(). The view points into the line passed there, and the
  // next match() on this thread overwrites the offsets, so callers copy what they keep.
  std::string_view group(int n) const {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    if (ov[2 * n] == PCRE2_UNSET) return {};
    return subject_.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]);
  }

 private:
  pcre2_match_data* data_;
  pcre2_match_context* context_;
  pcre2_jit_stack* stack_;
  std::string_view subject_;
};

Matcher& thread_matcher() {
  thread_local Matcher matcher;
  return matcher;
}

bool has(std::string_view line, std::string_view literal) {
  return line.find(literal) != std::string_view::npos;
}
bool has(std::string_view line, char c) { return line.find(c) != std::string_view::npos; }

// Words that begin statements which look like calls: such lines are never
// method declarations.
bool starts_with_control_word(std::string_view trimmed) {
  // The longest control word has 8 bytes: looking further is pointless.
  trimmed = trimmed.substr(0, 9);
  // Nine bytes are one more than the longest word, so "functional" is cut to "functiona" and still
  // differs from "function".
  size_t end = 0;
  while (end < trimmed.size() && trimmed[end] != '(' &&
         leading_space_length(trimmed.substr(end)) == 0) {
    end += utf8_sequence_length(static_cast<unsigned char>(trimmed[end]));
  }
  static constexpr std::string_view kWords[] = {
      "if",    "do",     "for",    "new",    "try",    "else",   "case",
      "while", "catch",  "throw",  "break",  "await",  "yield",  "switch",
      "return", "throws", "assert", "delete", "continue", "function"};
  // The last step may go past the cut when it splits a multi-byte character; substr clamps `end`
  // to the size.
  const std::string_view word = trimmed.substr(0, end);
  for (auto w : kWords)
    if (word == w) return true;
  return false;
}

bool is_comment(Language language, std::string_view trimmed) {
  // `trimmed` must not be empty; line() checks that before calling.
  if (language == Language::Py) return trimmed[0] == '#';
  return trimmed[0] == '*' || trimmed.starts_with("//") || trimmed.starts_with("/*");
}

// Holds the state for one source text. Braces are not counted: in scripts and Java a method
// belongs to the latest type declared above it, while Python uses indentation.
class Extractor {
 public:
  explicit Extractor(Language language) : language_(language) {}

  void line(std::string_view line, uint32_t number) {
    const std::string_view trimmed = line.substr(leading_space_length(line));
    if (trimmed.empty() || is_comment(language_, trimmed)) return;
    // Set before the dispatch because both emit() overloads stamp the symbol with it.
    number_ = number;
    switch (language_) {
      case Language::Js:
      case Language::Ts: script_line(line, trimmed); break;
      case Language::Py: python_line(line); break;
      case Language::Java: java_line(line, trimmed); break;
      case Language::None: break;
    }
  }

  // Moves the result out, so it is called once, after the last line.
  std::vector<Symbol> take() { return std::move(symbols_); }

 private:
  void emit(const char* kind, std::string_view name, std::optional<std::string> container) {
    symbols_.push_back({kind, std::string(name), number_, std::move(container)});
  }
  // For Java types, whose kind is the matched keyword itself: "public record Point(int x) {}"
  // gives kind "record" and name "Point".
  void emit(std::string_view kind, std::string_view name) {
    symbols_.push_back({std::string(kind), std::string(name), number_, std::nullopt});
  }

  // The cheap literal checks before each pattern only skip patterns that
  // cannot match, so they never change the outcome.
  void script_line(std::string_view line, std::string_view trimmed) {
    auto& m = thread_matcher();
    if (has(line, "class") && m.match(kClass, line)) {
      emit("class", m.group(1), std::nullopt);
      container_ = std::string(m.group(1));
    } else if ((has(line, "interface") || has(line, "type")) && m.match(kType, line)) {
      // Type aliases are stored as "interface" too, and like classes they become the container for
      // the members below.
      emit("interface", m.group(1), std::nullopt);
      container_ = std::string(m.group(1));
    } else if (has(line, "function") && m.match(kFunction, line)) {
      emit("function", m.group(1), std::nullopt);
    } else if (has(line, '=') && m.match(kArrow, line)) {
      emit("function", m.group(1), std::nullopt);
    } else if (starts_with_control_word(trimmed)) {
      // An indented "if (ready) {" would fit kMethod with "if" as its name, so this test comes
      // before it. It cannot move to the top, because "function" is in the word list and "function
      // load() {" would be lost.
      return;
    } else if (has(line, '(') && has(line, '{') && m.match(kMethod, line)) {
      emit("method", m.group(1), container_);
    } else if (has(line, '=') && m.match(kField, line)) {
      // Needs an access modifier: "  private count = 0;" gives the field "count", a plain "  count
      // = 0;" gives nothing.
      emit("field", m.group(1), container_);
    }
  }

  void python_line(std::string_view line) {
    auto& m = thread_matcher();
    if (has(line, "class") && m.match(kPyClass, line)) {
      const size_t indent = m.group(1).size();
      // Closing before pushing keeps the indentations in classes_ strictly rising from bottom to
      // top. The groups stay readable, since no match runs in between.
      close_classes(indent);
      emit("class", m.group(2), std::nullopt);
      classes_.emplace_back(indent, std::string(m.group(2)));
    } else if (has(line, "def") && m.match(kPyDef, line)) {
      close_classes(m.group(1).size());
      emit("function", m.group(2),
           classes_.empty() ? std::nullopt : std::optional<std::string>(classes_.back().second));
    }
  }

  // Drops the classes that a line at this indentation has left. With A at 0 and B at 4, a def at 8
  // belongs to B, one at 4 pops B and belongs to A, and one at 0 has no container.
  void close_classes(size_t indent) {
    while (!classes_.empty() && classes_.back().first >= indent) classes_.pop_back();
  }

  void java_line(std::string_view line, std::string_view trimmed) {
    auto& m = thread_matcher();
    const bool type_word =
        has(line, "class") || has(line, "interface") || has(line, "enum") || has(line, "record");
    // The keyword must be followed by a name, so "void record(Event e) {" fails here and is found
    // as a method below.
    if (type_word && m.match(kJavaType, line)) {
      emit(m.group(1), m.group(2));
      container_ = std::string(m.group(2));
    } else if (starts_with_control_word(trimmed)) {
      // Without this, "return load(id);" would read as a method "load" with the return type
      // "return".
      return;
    } else if (has(line, '(') && (has(line, '{') || has(line, ';')) && m.match(kJavaMethod, line)) {
      // The ";" form admits declarations without a body, such as "void close();" in an interface.
      emit("method", m.group(1), container_);
    }
  }

  Language language_;
  uint32_t number_ = 0;
  std::vector<Symbol> symbols_;
  std::optional<std::string> container_;                 // JavaScript, TypeScript, Java
  std::vector<std::pair<size_t, std::string>> classes_;  // Python: (indentation, name)
};

}  // namespace

Language language_of(std::string_view rel_path) {
  const size_t slash = rel_path.rfind('/');
  const std::string_view file_name =
      slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
  // A leading dot alone is no extension: ".js" has no language, while ".eslintrc.js" is
  // JavaScript.
  if (file_name.starts_with('.') && file_name.find('.', 1) == std::string_view::npos)
    return Language::None;
  const size_t dot = rel_path.rfind('.');
  const std::string_view ext_raw =
      dot == std::string_view::npos ? rel_path : rel_path.substr(dot + 1);
  // Every known extension is short ASCII: a longer one needs no lower-casing.
  if (ext_raw.size() > 4) return Language::None;
  const std::string ext = lower_full(ext_raw);
  if (ext == "js" || ext == "mjs" || ext == "cjs" || ext == "jsx") return Language::Js;
  if (ext == "ts" || ext == "tsx" || ext == "mts" || ext == "cts") return Language::Ts;
  if (ext == "py" || ext == "pyw") return Language::Py;
  if (ext == "java") return Language::Java;
  return Language::None;
}

std::string_view language_name(Language language) {
  switch (language) {
    case Language::Js: return "js";
    case Language::Ts: return "ts";
    case Language::Py: return "py";
    case Language::Java: return "java";
    case Language::None: break;
  }
  return "";
}

std::vector<Symbol> extract_symbols(Language language, std::string_view text) {
  if (language == Language::None) return {};
  Extractor extractor(language);
  uint32_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank and comment lines are passed on as well, so the number stays in step with the text.
    extractor.line(line, ++number);
    pos = end + 1;
  }
  return extractor.take();
}

}  // namespace ondrix::code_index
