#pragma once
// Which category a document belongs to: the user's folder mappings, the
// knowledge folders, AI tool folders, a stored AI answer still valid for the
// file, and finally keywords in the path, first heading and summary.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs_hub/docs_state.h"

namespace ondrix::docs_hub {

// The user's categories (each once, in order) followed by the knowledge
// folders of "req", "exa", "res", "err" that are set and not yet listed.
std::vector<std::string> effective_categories(const DocsState& state);

// Whether `keyword` occurs in `text`: as a substring when it holds a
// non-ASCII character, otherwise only where the characters around it (if
// any) are not ASCII letters, digits, "-" or "_".
bool keyword_occurs(std::string_view text, std::string_view keyword);

// The category of the keyword table that the lower-cased `rel_path` and the
// lower-cased heading and summary of `head` point to; nullopt below a score
// of 1.0. performance-critical: runs for most documents of a scan.
std::optional<std::string> keyword_category(std::string_view rel_path, std::string_view head);

// How many characters of a head's summary the keyword rule reads.
inline constexpr size_t kSummaryChars = 300;

// The same from the head's first_heading and text_summary(head, kSummaryChars).
std::optional<std::string> keyword_category_of(std::string_view rel_path, std::string_view heading,
                                               std::string_view summary);

// The pieces of the state category_for needs, prepared once per scan.
class CategoryRules {
 public:
  explicit CategoryRules(const DocsState& state);
  // Rules 1 to 4, which need no file content.
  std::optional<std::string> without_content(std::string_view rel_path, uint64_t mtime) const;

 private:
  struct Mapping {
    std::string folder;
    std::string category;
  };
  std::vector<Mapping> mappings_;              // normalised, key order
  std::vector<std::string> knowledge_;         // "req", "exa", "res", "err" folders that are set
  std::vector<std::string> ai_tool_dirs_;
  const std::map<std::string, AiCategoryRecord>* ai_category_;
};

// The category of the document `rel_path` below `root` with modification
// time `mtime` (milliseconds); nullopt when no rule answers.
std::optional<std::string> category_for(const std::filesystem::path& root, const DocsState& state,
                                        std::string_view rel_path, uint64_t mtime);
std::optional<std::string> category_for(const std::filesystem::path& root, const CategoryRules& rules,
                                        std::string_view rel_path, uint64_t mtime);

}  // namespace ondrix::docs_hub
