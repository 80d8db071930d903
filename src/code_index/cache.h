#pragma once
// The code index cache file: one compact JSON document
// {"version":1,"files":[[path,{"name","mtime","size"}],...],
//  "symbols":[{"path","mtime","size","symbols":[...]},...]}.
// Reading and writing are hand-made for speed (a warm open parses the whole
// cache); both follow JSON exactly, and a reader accepts any key order,
// white space and unknown keys.
#include <filesystem>
#include <string>
#include <string_view>

#include "code_index/code_index.h"

namespace ondrix::code_index {

inline constexpr uint64_t kCacheVersion = 1;

// The cache document of `index`, compact, keys in declared order.
std::string serialize_cache(const FileMap& files, const SymbolMap& symbols);
// The same into `out`, whose text it replaces and whose room it reuses.
void serialize_cache_into(std::string& out, const FileMap& files, const SymbolMap& symbols);

// Fills `files` and `symbols` from a cache document. False, with both maps
// left empty, when the text is not JSON of that shape or its version is not
// 1. When a path occurs twice, the later occurrence wins. `canonical`, when
// given, tells whether `text` is byte for byte what serialize_cache writes
// for the maps read (so an unchanged index can be saved by copying it).
bool parse_cache(std::string_view text, FileMap& files, SymbolMap& symbols, bool* canonical = nullptr);

// Writes `text` to a temporary sibling of `target` and renames it over the
// target, creating missing parent folders. False on any failure.
bool write_cache_file(const std::filesystem::path& target, std::string_view text);

}  // namespace ondrix::code_index
