/*
 * Feeds short source snippets to the symbol extractor and compares what it finds, in order, with
 * compact strings of kind, name, line and container. The snippets are fragments with unclosed
 * braces, so results rest on single lines and on the class seen before them, not on a full parse.
 * Further tests cover line endings, very long lines, and the two file name checks: one maps an
 * extension to a language, the other decides which names pass as code files.
 */
#include "code_index/extract.h"

#include <gtest/gtest.h>

#include "code_index/code_index.h"

namespace ondrix::code_index {
namespace {

// One symbol written compactly: "kind name@line in Container".
std::string show(const Symbol& s) {
  // The " in " part appears only when a container is set: "method load@3 in Foo" against "method
  // foo@1".
  return s.kind + " " + s.name + "@" + std::to_string(s.line) + (s.container ? " in " + *s.container : "");
}

std::vector<std::string> shown(Language language, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& s : extract_symbols(language, text)) out.push_back(show(s));
  return out;
}

struct Case {
  const char* name;
  Language language;
  const char* text;
  std::vector<std::string> expected;
};

TEST(ExtractSymbols, LanguageRules) {
  const Case cases[] = {
      {"ts class, field and method", Language::Ts,
       "export default abstract class Foo extends Bar {\n"
       "  private readonly count: number = 0;\n"
       "  async load(id: string): Promise<void> {\n",
       {"class Foo@1", "field count@2 in Foo", "method load@3 in Foo"}},
      {"type alias becomes the container", Language::Ts,
       "export type Id = string;\n  render() {\n",
       {"interface Id@1", "method render@2 in Id"}},
      {"arrow and function expressions", Language::Js,
       "const handler = async (e) => {\nlet f = function () {\nconst x = 5;\n",
       {"function handler@1", "function f@2"}},
      {"control words are not methods", Language::Js,
       "  if (ready) {\n  for (const a of b) {\n  render() {\n",
       {"method render@3"}},
      {"method before any class has no container", Language::Js, "  foo(a) {\n", {"method foo@1"}},
      {"comments are skipped, a lone slash is not", Language::Js,
       "  // compute(x) {\n * render() {\n/* a() {\n/\nfunction real() {}\n",
       {"function real@5"}},
      {"generator and async functions", Language::Js,
       "export async function* gen() {}\nfunction\t*star() {}\n",
       {"function gen@1", "function star@2"}},
      {"python class stack", Language::Py,
       "class A:\n    def f(self):\ndef g():\n    def inner():\n",
       {"class A@1", "function f@2 in A", "function g@3", "function inner@4"}},
      {"python nested classes", Language::Py,
       "class A:\n    class B:\n        def h(self):\n    def k(self):\n",
       {"class A@1", "class B@2", "function h@3 in B", "function k@4 in A"}},
      {"python async and comments", Language::Py, "async def main():\n#class Old:\n  # def x():\n",
       {"function main@1"}},
      {"java annotations, records and methods", Language::Java,
       "@Service public final class UserService {\n"
       "    public List<User> findAll() {\n"
       "    return build(x);\n"
       "    private static final int MAX = 5;\n"
       "public record Point(int x, int y) {\n"
       "    @Override public String toString() {\n"
       "    abstract void run() throws IOException, Ex;\n",
       {"class UserService@1", "method findAll@2 in UserService", "record Point@5",
        "method run@7 in Point"}},
      {"java kinds are the keywords", Language::Java,
       "interface Shape {\nenum Color { RED }\n@Entity(name = \"t\") @X.Y sealed class Z {\n",
       {"interface Shape@1", "enum Color@2", "class Z@3"}},
      {"line numbers count blank and comment lines", Language::Java,
       "// one\n// two\nclass Third {\n\n   \n  void five() {\n",
       {"class Third@3", "method five@6 in Third"}},
      {"unicode identifiers and white space", Language::Ts,
       "class Café {\n\u3000 \u00a0private naïve = 1;\n",
       {"class Café@1", "field naïve@2 in Café"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.language, c.text), c.expected) << c.name;
}

TEST(ExtractSymbols, CrlfGivesTheSameSymbolsAsLf) {
  const std::string lf = "// c\nclass A {\n\n  run() {\n";
  std::string crlf;
  // Each line feed becomes two characters and every other character is copied, so the two texts
  // differ only in their line endings.
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(extract_symbols(Language::Ts, crlf), extract_symbols(Language::Ts, lf));
  // Fixed values are checked as well, because the comparison above would also pass if both lists
  // were empty.
  EXPECT_EQ(shown(Language::Ts, crlf), (std::vector<std::string>{"class A@2", "method run@4 in A"}));
}

TEST(ExtractSymbols, HugeLinesAndBinaryLikeTextEndQuickly) {
  // A 1 MB line that keeps the method pattern backtracking, and control bytes.
  std::string line = "  ";
  while (line.size() < (1 << 20)) line += "a b(c ";
  // The length 4 is passed explicitly, since the zero byte would otherwise end the literal after
  // two characters.
  const std::string text = line + "\n  ok() {\n" + std::string("\x01\x02\x00\x7f", 4) + "\n";
  EXPECT_EQ(shown(Language::Js, text).back(), "method ok@2");
  // Over a million spaces come before a parenthesis that never closes, so a match attempt can run
  // far in both parts before it fails.
  const std::string open_call = std::string(1 << 20, ' ') + "x y(" + std::string(1 << 20, 'a') + ";\n";
  EXPECT_EQ(shown(Language::Java, open_call).size(), 0u);
}

TEST(LanguageOf, ByLowerCasedExtension) {
  // Only the last extension counts, so `lib.d.ts` is TypeScript. A leading dot starts a name, not
  // an extension, and a dot in a folder name, as in `a.b/c`, is ignored.
  const std::pair<const char*, Language> cases[] = {
      {"src/app.MJS", Language::Js}, {"a.cjs", Language::Js},       {"a.jsx", Language::Js},
      {"lib.d.ts", Language::Ts},    {"x.tsx", Language::Ts},       {"x.mts", Language::Ts},
      {"x.cts", Language::Ts},       {"tool.pyw", Language::Py},    {"a/b.py", Language::Py},
      {"Main.JAVA", Language::Java}, {".eslintrc", Language::None}, {"Makefile", Language::None},
      {".env", Language::None},      {"a.b/c", Language::None},     {"x.json", Language::None},
  };
  for (const auto& [path, language] : cases) EXPECT_EQ(language_of(path), language) << path;
  EXPECT_EQ(language_name(Language::Ts), "ts");
}

TEST(CodeFileFilter, ByNameCaseInsensitively) {
  // This list is separate from the language table: `a.cts` and `a.pyw` fail here though they have
  // a language, and `.env` passes without one. U+212A, the Kelvin sign, lower-cases to a plain
  // `k`, so that name counts as `x.kts`.
  const std::pair<const char*, bool> cases[] = {
      {".gitignore", true}, {".env", true},        {"Main.JAVA", true},   {"a.properties", true},
      {"x.SVELTE", true},   {"b.markdown", true},  {"README", false},     {"a.cts", false},
      {"a.pyw", false},     {"a.", false},         {".a.b", false},       {"photo.png", false},
      {"c", true},          {"x.\u212Ats", true},  {"x.propertiesx", false},
  };
  for (const auto& [name, passes] : cases) EXPECT_EQ(is_code_file(name), passes) << name;
}

}  // namespace
}  // namespace ondrix::code_index
