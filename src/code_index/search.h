#pragma once
// Ranked searches over the in-memory index: symbol names and file names.
// Linear scans followed by one sort; the results point into the index and
// stay valid while it is not changed (the caller holds the vault lock).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_index/code_index.h"

namespace ondrix::code_index {

struct SymbolMatch {
  const std::string* path;
  const Symbol* symbol;
};

struct FileMatch {
  const std::string* path;
  const CodeFileEntry* entry;
};

// Symbols whose names contain the trimmed, lower-cased `query`: those that
// begin with it first, then those where it starts a word (after "_" or "$",
// or at a camel-case hump), then the rest; within a tier shorter names, then
// paths in byte order, then index order. `kinds`, when given, keeps only
// symbols of those kinds. At most `limit` results.
std::vector<SymbolMatch> search_symbols(const CodeIndex& index, std::string_view query,
                                        const std::optional<std::vector<std::string>>& kinds,
                                        size_t limit);

// Files whose name stem begins with the trimmed, lower-cased `query`, then
// those whose name contains it, then those whose path contains it; ordered
// like the symbol search. At most `limit` results.
std::vector<FileMatch> search_files(const CodeIndex& index, std::string_view query, size_t limit);

}  // namespace ondrix::code_index
