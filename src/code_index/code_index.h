#pragma once
// The code index of an open workspace: every indexed file with its size and
// modification time, and the symbols of the files whose language is known.
// Built when a vault opens (reusing its cache file), kept current from the
// watcher's batches, read by the code search commands. Not thread-safe: the
// owner (the vault session behind its lock) serialises access.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_index/extract.h"

namespace ondrix::code_index {

struct CodeFileEntry {
  std::string name;    // last path component
  uint64_t mtime = 0;  // milliseconds since 1970-01-01 UTC
  uint64_t size = 0;   // bytes

  bool operator==(const CodeFileEntry&) const = default;
};

struct FileSymbols {
  std::string path;    // the relative path (same as its key)
  uint64_t mtime = 0;  // of the file when its symbols were extracted
  uint64_t size = 0;
  std::vector<Symbol> symbols;  // in line order

  bool operator==(const FileSymbols&) const = default;
};

// Keys are vault-relative paths with "/" separators, in byte order.
using FileMap = std::map<std::string, CodeFileEntry, std::less<>>;
using SymbolMap = std::map<std::string, FileSymbols, std::less<>>;

// Flat copies of the names the searches scan, built on demand (search.cc).
struct SearchTable;

// The symbol index of a workspace with its bookkeeping.
struct CodeIndex {
  FileMap files;        // every indexed file
  SymbolMap symbols;    // indexed files that have a language and could be read
  std::filesystem::path cache_path;

  // Built by the first search after a change and reused until the next one.
  // Code that changes `files` or `symbols` directly must call changed();
  // the functions below do.
  mutable std::shared_ptr<const SearchTable> search_table;
  void changed() { search_table.reset(); }
};

// A file's size and modification time as the index compares them.
struct FileMeta {
  uint64_t mtime = 0;
  uint64_t size = 0;
};

// Files of more bytes than this are indexed without symbols and are not read
// by the text search.
inline constexpr uint64_t kMaxSymbolFileSize = 2097152;

// Called with the number of files examined so far during a long scan.
using ScanProgress = std::function<void(size_t done)>;

struct WalkedFile;  // walk.h

// Opens the code index of `root`, reusing `cache_file` where it is current,
// and saves the cache. `progress` is called on the calling thread with the
// number of files examined so far: each code file counts when the walk meets
// it and once more when it has to be updated. Called often; the caller
// throttles. `walked` (when given) is what walk_code_files(root, "") lists,
// met by a walk already made (it is taken), so no second walk is needed.
// `previous` (when given, and of the same `cache_file`) is the index of an
// earlier opening of this vault in this process; its maps are taken as the
// baseline instead of parsing the cache file, which they match since it was
// written from them; the result is the same. `deferred_save` (when given)
// receives the cache write instead of it being made here, so the caller can
// run it after answering; the job owns the bytes it writes.
CodeIndex open_code_index(const std::filesystem::path& root, const std::filesystem::path& cache_file,
                          const ScanProgress& progress = {}, std::vector<WalkedFile>* walked = nullptr,
                          CodeIndex* previous = nullptr, std::function<void()>* deferred_save = nullptr);

// Whether a file name passes the code-file filter.
bool is_code_file(std::string_view file_name);

// Applies one watcher batch: vault-relative paths of code files that changed,
// appeared or vanished. Saves the cache when the list is not empty. A path
// that is now a folder has the code files below it brought up to date (new
// ones indexed, vanished ones removed); a path that is gone takes every
// indexed file below it along.
void apply_code_changes(CodeIndex& index, const std::filesystem::path& root,
                        const std::filesystem::path& cache_file,
                        const std::vector<std::string>& rel_paths);

// Vault-relative paths of the indexed files at or below folder `rel_dir`
// (used when a whole folder vanishes); every file for an empty `rel_dir`.
std::vector<std::string> indexed_files_under(const CodeIndex& index, const std::string& rel_dir);

// Brings one file's entries up to date. `meta` is read from `abs_path` when
// not given; when that fails, the file leaves both maps.
void update_file(CodeIndex& index, const std::string& rel_path,
                 const std::filesystem::path& abs_path, std::optional<FileMeta> meta = std::nullopt);

// Removes `rel_path` from both maps.
void remove_file(CodeIndex& index, const std::string& rel_path);

// Writes the index to `index.cache_path` through a temporary sibling;
// failures are ignored.
void save_code_index(const CodeIndex& index);

}  // namespace ondrix::code_index
