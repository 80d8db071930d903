#pragma once
// Operations on chosen documents: filing them into a category folder,
// packing them into a ZIP archive in the vault root, and the prompts of the
// quick AI operations. Paths are vault-relative with "/" separators; every
// one goes through the vault path guard. Failures throw CommandError with
// the message the page shows.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/link_renames.h"
#include "vault/note_index.h"

namespace ondrix::docs_hub {

struct DocsMove {
  std::vector<std::pair<std::string, std::string>> moved;  // [old, new], in argument order
  vault::LinkUpdate links;                                // the links rewritten to follow them
};

// Moves each existing document into the folder `category` (created when
// missing) and rewrites the links to the moved notes as a rename does.
// A name already taken in the folder gets "-" + `stamp` ("%Y%m%d-%H%M%S"),
// then "-2", "-3" … when that is taken too; nothing is ever replaced.
// Missing files and files already in the folder are skipped. Every move goes
// through folders opened beneath the vault; when one fails, or a link cannot
// be rewritten, nothing stays changed. A dry run only plans and reports.
DocsMove move_docs(const std::filesystem::path& root, const vault::NoteCatalog& notes,
                   const std::vector<std::string>& paths, const std::string& category, const std::string& stamp,
                   const vault::LinkUpdateOptions& options = {});

struct ZipItem {
  std::string path;  // the document
  std::string name;  // the entry name asked for
};

// The entry name for `name`: the characters " * / : < > ? \ | become "_",
// and ".md" is appended unless it already ends so (any case).
std::string zip_entry_name(std::string_view name);

// "stem-N.ext" for a name split at its last "." ("x.md", 2 -> "x-2.md").
std::string numbered_name(std::string_view name, int n);

// The largest document packed; larger ones are skipped like unreadable ones.
inline constexpr size_t kMaxZipDocBytes = 256u << 20;

// Writes "docs-" + `stamp` + ".zip" in the root ("-2", "-3" … before ".zip"
// when taken) with one deflate entry per readable document (repeated entry
// names numbered "-2", "-3" …), and returns its path. The archive appears
// only when complete.
std::filesystem::path zip_docs(const std::filesystem::path& root, const std::vector<ZipItem>& items,
                               const std::string& stamp);

// The instruction of a quick operation ("summarize", "translate", "polish",
// "outline", "todos"); nullptr for any other text.
const char* quick_op_instruction(std::string_view op);

// The longest document text sent, in characters.
inline constexpr size_t kQuickOpChars = 20000;

// instruction + "\n\n---\n\n" + the first 20000 characters of `text`.
std::string quick_op_prompt(const char* instruction, std::string_view text);

// The start of the document that a quick operation sends (enough bytes for
// 20000 characters), invalid UTF-8 replaced; "读取失败：" + the reason when
// it cannot be read.
std::string read_doc_for_quick_op(const std::filesystem::path& root, const std::string& rel);

}  // namespace ondrix::docs_hub
