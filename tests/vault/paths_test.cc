/*
 * Checks the path and name helpers against tables of inputs and expected results, streaming the
 * input into most assertions so that a failure tells which row broke. The checks on resolving,
 * stripping, cleaning and splitting text need no files. Finding a free name and following links
 * depend on what is on the disk, so those tests build temporary folders first. The last test
 * chains two steps: a relative path is resolved as text, then the result is followed through the
 * links on disk.
 */
#include "vault/paths.h"

#include <gtest/gtest.h>

#include "app/command_error.h"
#include "test_support.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(ResolveInVault, RefusesEverythingThatCouldLeaveTheVault) {
  // A ".." is refused even where the path would still end inside, as in "a/..". The explicit
  // lengths 4 and 5 keep the NUL bytes in the strings; without them the last row would be plain
  // "a.md", which is acceptable.
  const std::string refused[] = {
      "../x.md", "/x.md", "\\x.md", "C:x.md", "C:\\x.md", "c:", "z:/a", "..", "a/..",
      "a/../../x", "a\\..\\..\\x", "notes/../..", "\\\\server\\share\\x", std::string("..\0x", 4),
      std::string("a.md\0", 5)};
  for (const auto& rel : refused) {
    EXPECT_FALSE(try_resolve_in_vault("/v", rel)) << rel;
    try {
      resolve_in_vault("/v", rel);
      // Reached only if nothing was thrown. It does not end the test, so the remaining rows still
      // run.
      ADD_FAILURE() << rel;
    } catch (const CommandError& e) {
      // For "..\0x" find gives 2 and the message ends in "..". Without a NUL it gives npos, and
      // substr keeps the whole text.
      EXPECT_EQ(e.what(), "非法路径：" + rel.substr(0, rel.find('\0')));  // C text ends at a NUL
    }
  }
}

TEST(ResolveInVault, JoinsBothSeparatorStylesAndDropsDots) {
  // Only one or two dots are special, so "..." is an ordinary name. A colon means a drive only
  // after a single letter at the very start, which lets "a/C:b" and "1:x" through.
  const std::pair<std::string, fs::path> cases[] = {
      {"", "/v"},
      {".", "/v"},
      {"./", "/v"},
      {"./notes/a.md", "/v/notes/a.md"},
      {"notes\\a.md", "/v/notes/a.md"},
      {"a//b/./c/", "/v/a/b/c"},
      {"...", "/v/..."},
      {"a/C:b", "/v/a/C:b"},
      {"1:x", "/v/1:x"},
  };
  for (const auto& [rel, expected] : cases) EXPECT_EQ(resolve_in_vault("/v", rel), expected) << rel;
}

TEST(VaultRelative, StripsTheRootComponentWise) {
  // A backslash inside a name comes out as a slash, and a byte that is not UTF-8 as U+FFFD, so the
  // result does not necessarily lead back to the file.
  const std::tuple<fs::path, fs::path, std::string> cases[] = {
      {"/v", "/v/a/b.md", "a/b.md"},
      {"/v", "/v", ""},
      {"/v/", "/v/a", "a"},
      {"/v", "/v/./a//b", "a/b"},
      {"/v", "/vault/a.md", "/vault/a.md"},  // not below: kept whole
      {"/v", "/v/a\\b.md", "a/b.md"},
      {"/v", "/v/\xff.md", "\xEF\xBF\xBD.md"},
      {"v", "v/a", "a"},
  };
  for (const auto& [root, path, expected] : cases)
    EXPECT_EQ(vault_relative(root, path), expected) << root << " " << path;
}

TEST(SanitizeName, ReplacesTrimsAndFallsBack) {
  // White space is trimmed first, then dots at the end only: " . . " becomes ". ." and then ". ".
  // The fallback name is for text of which nothing remains. Each forbidden character gives its own
  // dash, nine for nine in the second row.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c", "a-b-c"},
      {"\"*/:<>?\\|", "---------"},
      {"  ...  ", "未命名"},
      {"", "未命名"},
      {"\xE3\x80\x80 名字\t\xE3\x80\x80", "名字"},  // ideographic spaces
      {"a.", "a"},
      {"a .", "a "},  // white space uncovered by removing the dots stays
      {" . . ", ". "},
      {"..", "未命名"},
      {std::string("x\0y", 3), "x-y"},
      {"Plan.md", "Plan.md"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sanitize_name(text), expected) << text;
}

TEST(FileKind, FollowsTheEndingsInOrder) {
  // The ending of the whole name decides, so ".md" counts as a note although a leading dot starts
  // no extension in the split below. The last literal is in two pieces because the D of "DOWN"
  // would otherwise be read as part of the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"a.md", "md"},         {"A.MD", "md"},        {"x.Markdown", "md"},
      {".md", "md"},          {"b.canvas", "canvas"}, {"g.GRAPH", "graph"},
      {"a.png", "image"},     {"a.JPG", "image"},    {"a.jpeg", "image"},
      {"a.gif", "image"},     {"a.webp", "image"},   {"a.svg", "image"},
      {"a.bmp", "image"},     {"a.ico", "image"},    {"a.AVIF", "image"},
      {"Ä.PNG", "image"},     {"a.txt", "other"},    {"md", "other"},
      {"a.md.bak", "other"},  {"x.MAR\xE2\x84\xAA" "DOWN", "md"},  // KELVIN SIGN lower-cases to k
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(file_kind(name), kind) << name;
  EXPECT_EQ(lower_case("ÄÖ Straße"), "äö straße");
}

TEST(SplitExtension, SeesTheLastDotOnly) {
  // nullopt means no extension, "" means a dot with nothing after it. A dot at the start does not
  // split, and ".." is kept whole, but "..x" splits at its second dot.
  const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
      {"Plan.md", "Plan", "md"}, {"a.tar.gz", "a.tar", "gz"}, {".bashrc", ".bashrc", std::nullopt},
      {"README", "README", std::nullopt}, {"a.", "a", ""}, {"..", "..", std::nullopt},
      {"..x", ".", "x"}};
  for (const auto& [name, stem, ext] : cases) {
    auto split = split_extension(name);
    EXPECT_EQ(split.stem, stem) << name;
    EXPECT_EQ(split.extension, ext) << name;
  }
}

TEST(UniquePath, NumbersTheStemUntilAFreeName) {
  TempDir dir;
  auto at = [&](const std::string& n) { return dir / n; };
  EXPECT_EQ(unique_path(at("Plan.md")), at("Plan.md"));
  write_text(at("Plan.md"), "");
  // Numbering starts at 2, the existing file counting as the first.
  EXPECT_EQ(unique_path(at("Plan.md")), at("Plan 2.md"));
  write_text(at("Plan 2.md"), "");
  EXPECT_EQ(unique_path(at("Plan.md")), at("Plan 3.md"));
  fs::create_directory(at("Folder"));
  EXPECT_EQ(unique_path(at("Folder")), at("Folder 2"));
  write_text(at(".bashrc"), "");
  EXPECT_EQ(unique_path(at(".bashrc")), at(".bashrc 2"));
  write_text(at("a.tar.gz"), "");
  // The number goes before the last extension only, following the same split as above.
  EXPECT_EQ(unique_path(at("a.tar.gz")), at("a.tar 2.gz"));
  // A dangling link is something: it is never reused (a write would follow it).
  fs::create_symlink("/nonexistent/target", at("link.md"));
  EXPECT_EQ(unique_path(at("link.md")), at("link 2.md"));
}

TEST(UniquePath, GivesUpAfter998Variants) {
  TempDir dir;
  write_text(dir / "x", "");
  // Takes "x 2" to "x 999", which is 998 names besides "x" itself.
  for (int n = 2; n <= 999; ++n) write_text(dir / ("x " + std::to_string(n)), "");
  EXPECT_EQ(unique_path(dir / "x"), std::nullopt);
}

// The guard against symbolic links: where a path really lands.
TEST(RealLocationInVault, RefusesLinksThatLeadOutside) {
  TempDir base;
  const auto root = base / "vault";
  const auto outside = base / "outside";
  // write_text has to create the folders on the way, since nothing else here makes "outside" or
  // the vault.
  write_text(outside / "secret.txt", "s");
  write_text(root / "notes" / "a.md", "a");
  fs::create_symlink(outside, root / "out");                  // folder link out
  fs::create_symlink(outside / "secret.txt", root / "s.md");  // file link out
  fs::create_symlink(outside / "new.md", root / "dangling.md");  // would create outside
  fs::create_symlink("notes", root / "inner");                // stays inside
  fs::create_symlink(root / "notes" / "a.md", root / "abs-inner.md");
  // A link to itself has no real location, so the expected answer is nullopt.
  fs::create_symlink("loop", root / "loop");

  // With follow_last false a link in the last place stands for itself, while links in the folders
  // before it are still followed: "out" is accepted, "out/secret.txt" is not.
  struct Case {
    std::string rel;
    bool follow_last;
    std::optional<fs::path> real;
  };
  const auto real_root = fs::canonical(root);  // TMPDIR may itself hold links
  // A path that does not exist yet still gets a location, so a new file can be checked before it
  // is created.
  const Case cases[] = {
      {"notes/a.md", true, real_root / "notes/a.md"},
      {"inner/a.md", true, real_root / "notes/a.md"},
      {"inner", false, real_root / "inner"},
      {"abs-inner.md", true, real_root / "notes/a.md"},
      {"missing/deeper.md", true, real_root / "missing/deeper.md"},
      {"out", false, real_root / "out"},  // the link itself is inside
      {"s.md", false, real_root / "s.md"},
      {"out", true, std::nullopt},
      {"out/secret.txt", false, std::nullopt},
      {"out/new.md", true, std::nullopt},
      {"s.md", true, std::nullopt},
      {"dangling.md", true, std::nullopt},
      {"loop", true, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(real_location_in_vault(root, resolve_in_vault(root, c.rel), c.follow_last), c.real)
        << c.rel << " follow_last=" << c.follow_last;
}

}  // namespace
}  // namespace ondrix::vault
