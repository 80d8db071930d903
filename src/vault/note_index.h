#pragma once
// The note index: one parsed record per markdown note of the open vault,
// keyed by vault-relative path, its cache file, and the catalog that keeps
// lookup maps in step with the records.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ondrix::vault {

// Lines are 0-based line indexes in the whole file.
struct Heading {
  uint8_t level = 0;  // 1 to 6: the number of "#"
  std::string text;
  uint32_t line = 0;
  bool operator==(const Heading&) const = default;
};

// A wiki link or embed.
struct NoteLink {
  std::string raw;     // the whole match, "!" and brackets included
  std::string target;  // the note part, trimmed; empty for a heading of the same note
  std::optional<std::string> subpath;  // after the first "#", untrimmed; null when empty
  std::optional<std::string> alias;    // after the first "|", trimmed
  bool embed = false;
  uint32_t line = 0;
  bool operator==(const NoteLink&) const = default;
};

struct BlockId {
  std::string id;
  uint32_t line = 0;
  bool operator==(const BlockId&) const = default;
};

// One parsed note.
struct NoteIndex {
  std::string path;   // vault-relative, "/" separators: the key everywhere
  std::string title;  // the file stem of `path`
  std::vector<std::string> aliases;
  std::vector<std::string> tags;
  std::vector<Heading> headings;
  std::vector<NoteLink> links;
  std::vector<BlockId> block_ids;
  uint64_t mtime = 0;  // whole seconds since 1970-01-01 UTC; 0 when unknown or earlier
  uint64_t size = 0;   // bytes
  bool operator==(const NoteIndex&) const = default;
};

void to_json(Json& j, const Heading& h);
void to_json(Json& j, const NoteLink& l);
void to_json(Json& j, const BlockId& b);
void to_json(Json& j, const NoteIndex& n);

// The parsed notes of a vault keyed by vault-relative path (byte order).
using NoteMap = std::map<std::string, NoteIndex>;

// Whether the note walk leaves out an entry of this name (and, for a folder,
// everything below it): dot names, "node_modules" and system folders.
bool is_skipped_note_name(std::string_view name);

// One version of a file on disk: a file rewritten through a temporary
// sibling and a rename never keeps the same stamp.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Called with the number of files examined so far during a long scan.
using ScanProgress = std::function<void(size_t done)>;

// Builds the note index of `root` from its cache file and the disk: records
// whose size and whole-second mtime still match are kept, the rest are
// parsed again, vanished notes are dropped; then saves the cache. Calls
// `progress` on the calling thread as files are examined. nullopt when the
// scan fails as a whole (not for single unreadable entries).
std::optional<NoteMap> load_note_index(const std::filesystem::path& root,
                                       const std::filesystem::path& cache_file,
                                       const ScanProgress& progress = {});

// Parses every note of `root` afresh, without any cache (rebuild_index).
// Throws std::exception when the scan fails as a whole (no thread could be
// started, memory ran out); unreadable entries are simply left out.
NoteMap scan_note_index(const std::filesystem::path& root, const ScanProgress& progress = {});

// Parses the note at vault-relative `rel`; nullopt when its bytes or metadata
// cannot be read. Safe to call from several threads at once.
std::optional<NoteIndex> parse_note(const std::filesystem::path& root, const std::string& rel);

// Writes the cache file through its temporary sibling (".json.tmp") and
// renames it into place; failures are ignored. The version written, when it
// was.
std::optional<FileStamp> save_note_index(const NoteMap& notes, const std::filesystem::path& cache_file);

// The records of `notes` as a JSON array in path order.
Json notes_json(const NoteMap& notes);

// The records of `notes` as the text of a compact JSON array, written
// directly (the same text as notes_json(notes).dump(), at a fraction of the
// memory and time for a large vault).
std::string notes_json_text(const NoteMap& notes);
// The same text as a preserialized value (written once, never copied), for
// command answers.
Json notes_json_preserialized(const NoteMap& notes);

// The note index of an open vault: the records by path plus lookup maps
// (lower-cased paths, titles, aliases and link targets) that make link
// resolution and backlinks fast. The maps are built on first use (so opening
// a vault does not wait for them) and every change through
// insert_or_assign/erase/assignment keeps them current, so they never go
// stale. Reading is map-like; the conversion to `const NoteMap&` lets code
// written for a plain NoteMap (save_note_index, notes_json, lower_bound
// scans) take a catalog unchanged. Not thread-safe: use it under the vault
// lock, like the map it replaces.
class NoteCatalog {
 public:
  NoteCatalog();
  explicit NoteCatalog(NoteMap notes);
  NoteCatalog(NoteCatalog&&) noexcept;
  NoteCatalog& operator=(NoteCatalog&&) noexcept;
  NoteCatalog(const NoteCatalog&);
  NoteCatalog& operator=(const NoteCatalog&);
  ~NoteCatalog();

  // Replaces every record.
  NoteCatalog& operator=(NoteMap notes);
  // Moves every record out, leaving the catalog empty.
  NoteMap take_notes();

  // Stores `note` under `path`, replacing any older record.
  void insert_or_assign(const std::string& path, NoteIndex note);
  // Removes the record under `path`; returns how many were removed (0 or 1).
  size_t erase(const std::string& path);

  const NoteMap& notes() const { return notes_; }
  operator const NoteMap&() const { return notes_; }  // NOLINT: deliberate
  NoteMap::const_iterator begin() const { return notes_.begin(); }
  NoteMap::const_iterator end() const { return notes_.end(); }
  NoteMap::const_iterator find(const std::string& path) const { return notes_.find(path); }
  bool contains(const std::string& path) const { return notes_.contains(path); }
  size_t size() const { return notes_.size(); }
  bool empty() const { return notes_.empty(); }

  struct Lookups;  // defined in note_catalog.cc
  const Lookups& lookups() const;  // built on first use

  // The version of the cache file that holds exactly these records, when
  // known: the text of their answer can then be read from it. Every change
  // forgets it.
  const std::optional<FileStamp>& cache_stamp() const { return cache_stamp_; }
  void set_cache_stamp(std::optional<FileStamp> stamp) { cache_stamp_ = stamp; }

  // Differs after every change, and between any two catalogs: text made
  // from the records stays good while this does not change.
  uint64_t generation() const { return generation_; }

 private:
  void changed();  // forgets the cache version and takes a new generation
  NoteMap notes_;
  mutable std::unique_ptr<Lookups> lookups_;  // null until first used
  std::optional<FileStamp> cache_stamp_;
  uint64_t generation_ = 0;
};

}  // namespace ondrix::vault
