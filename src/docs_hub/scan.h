#pragma once
// Finding the vault's Markdown documents and placing each in a category.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs_hub/docs_state.h"
#include "util/json.h"

namespace ondrix::docs_hub {

inline constexpr size_t kMaxListedDocs = 5000;

struct DocEntry {
  std::string path;  // vault-relative, "/" separators
  std::string name;
  uint64_t mtime = 0;  // milliseconds since 1970-01-01 UTC
  uint64_t size = 0;
  bool from_ai_dir = false;
  std::string date_key;  // local "%Y-%m-%d" of mtime; "" when not representable
  std::optional<std::string> category;
};

// Whether the walk skips an entry (and does not enter a folder) of this name.
bool is_excluded_doc_name(std::string_view name);

// Whether a file of this name is a document (".md" or ".markdown", any case).
bool is_doc_name(std::string_view name);

// The documents below `root` that are not hidden, at most `max_listed` (the
// first met by a depth-first walk in directory-read order), sorted by their
// lower-cased path. Unreadable files and folders are left out.
std::vector<DocEntry> scan_docs(const std::filesystem::path& root, const DocsState& state,
                                size_t max_listed = kMaxListedDocs);

// The answer of `docs_scan`: {"entries", "categories", "state"}.
Json scan_result(const std::vector<DocEntry>& entries, const DocsState& state);

}  // namespace ondrix::docs_hub
