#include "code_index/code_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "code_index/cache.h"
#include "code_index/code_files.h"
#include "util/unicode_text.h"
#include "code_index/walk.h"
#include "platform/cpu_count.h"

namespace ondrix::code_index {
namespace {

using SymbolList = std::optional<std::vector<Symbol>>;

// Steps 3 to 5 of updating a file: its symbols, or nullopt when the symbols
// map is to be left alone (no language, too large, unreadable, not UTF-8).
SymbolList read_symbols(const std::string& rel, const std::string& abs, const FileMeta& meta,
                        ReadBuffer& buffer) {
  const Language language = language_of(rel);
  if (language == Language::None || meta.size > kMaxSymbolFileSize) return std::nullopt;
  if (!buffer.read_file(abs) || !is_valid_utf8(buffer.view())) return std::nullopt;
  return extract_symbols(language, buffer.view());
}

void store(CodeIndex& index, const std::string& rel, const FileMeta& meta, SymbolList symbols) {
  index.changed();
  index.files.insert_or_assign(rel, CodeFileEntry{file_name_of(rel), meta.mtime, meta.size});
  if (symbols)
    index.symbols.insert_or_assign(rel, FileSymbols{rel, meta.mtime, meta.size, std::move(*symbols)});
}

bool same_meta(const CodeFileEntry& e, const FileMeta& m) { return e.mtime == m.mtime && e.size == m.size; }
bool same_meta(const FileSymbols& s, const FileMeta& m) { return s.mtime == m.mtime && s.size == m.size; }

template <class Map>
void erase_below(Map& map, const std::string& prefix) {
  auto it = map.lower_bound(prefix);
  while (it != map.end() && it->first.starts_with(prefix)) it = map.erase(it);
}

// Walked files in byte order of their paths, one per path: of two names that
// read the same once made valid UTF-8, the one the walk met later wins.
std::vector<WalkedFile*> in_path_order(std::vector<WalkedFile>& walked) {
  std::vector<WalkedFile*> order;
  order.reserve(walked.size());
  for (auto& f : walked) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const WalkedFile* a, const WalkedFile* b) { return a->rel < b->rel; });
  auto kept = order.begin();
  for (auto it = order.begin(); it != order.end(); ++it)
    if (it + 1 == order.end() || (*(it + 1))->rel != (*it)->rel) *kept++ = *it;
  order.erase(kept, order.end());
  return order;
}

// An update that needs the disk: the file's symbols are to be read, or first
// its metadata, which the walk could not get.
struct Read {
  WalkedFile* file;
  bool late_meta;                // the whole update waits for the read
  std::optional<FileMeta> meta;  // set by the read when late
  bool gone = false;             // the metadata cannot be read now
  SymbolList symbols;
};

struct Reconciled {
  size_t updated = 0;  // files that ran step U, reads included
  size_t removed = 0;  // entries of files not met
  std::vector<Read> reads;
};

// Brings the entries at or below `prefix` ("" for all) in line with the
// walked files `order`, which all lie there (open steps 3 and 4), in one pass
// over both maps: unchanged files stay, changed and new ones take the walk's
// metadata, and entries of files not met leave. The reads this calls for are
// handed back, to be made in parallel.
Reconciled reconcile(CodeIndex& index, const std::vector<WalkedFile*>& order, const std::string& prefix) {
  Reconciled out;
  auto f_at = index.files.lower_bound(prefix);
  auto s_at = index.symbols.lower_bound(prefix);
  const auto in_range = [&](const auto& it, const auto& map) {
    return it != map.end() && it->first.starts_with(prefix);
  };
  // Drops the unseen entries before `rel` (all the rest when null).
  const auto drop_unseen = [&](const std::string* rel) {
    for (; in_range(f_at, index.files) && (!rel || f_at->first < *rel); ++out.removed) f_at = index.files.erase(f_at);
    for (; in_range(s_at, index.symbols) && (!rel || s_at->first < *rel); ++out.removed)
      s_at = index.symbols.erase(s_at);
  };
  for (WalkedFile* f : order) {
    drop_unseen(&f->rel);
    const bool has_file = f_at != index.files.end() && f_at->first == f->rel;
    const bool has_symbols = s_at != index.symbols.end() && s_at->first == f->rel;
    const FileMeta meta = f->meta.value_or(FileMeta{});
    const bool file_current = has_file && same_meta(f_at->second, meta);
    const Language language =
        file_current && has_symbols && same_meta(s_at->second, meta) ? Language::None : language_of(f->rel);
    if (file_current && language == Language::None) {
      ++f_at;
      if (has_symbols) ++s_at;
      continue;
    }
    ++out.updated;
    if (!f->meta) {
      out.reads.push_back({f, true, std::nullopt, false, std::nullopt});
      if (has_file) ++f_at;
      if (has_symbols) ++s_at;
      continue;
    }
    const bool read = language != Language::None && meta.size <= kMaxSymbolFileSize;
    CodeFileEntry entry{file_name_of(f->rel), meta.mtime, meta.size};
    if (has_file)
      (f_at++)->second = std::move(entry);
    else  // a path not needed later becomes the key as it is
      index.files.emplace_hint(f_at, read ? f->rel : std::move(f->rel), std::move(entry));
    if (has_symbols) ++s_at;
    if (read) out.reads.push_back({f, false, meta, false, std::nullopt});
  }
  drop_unseen(nullptr);
  if (out.updated || out.removed) index.changed();
  return out;
}

// Makes the reads on every processor; the index itself is only touched
// afterwards (apply_reads), so the maps come out as one thread would leave
// them. Progress counts on from `already_done`.
void run_reads(std::vector<Read>& reads, const std::string& root, size_t already_done,
               const ScanProgress& progress) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  size_t last_reported = 0;  // only the calling thread touches it
  auto work = [&](bool report) {
    ReadBuffer buffer;
    std::string abs;
    for (size_t i; (i = next.fetch_add(1)) < reads.size();) {
      Read& read = reads[i];
      abs.assign(root);
      abs += '/';
      abs += read.file->disk_rel();
      if (read.late_meta) read.meta = read_meta(abs);
      if (read.meta)
        read.symbols = read_symbols(read.file->rel, abs, *read.meta, buffer);
      else
        read.gone = true;
      const size_t done = finished.fetch_add(1) + 1;
      if (report && progress) {
        progress(already_done + done);
        last_reported = done;
      }
    }
  };
  unsigned cpus = platform::logical_cpu_count();
  const size_t helpers = std::min<size_t>(reads.size(), cpus == 0 ? 1 : cpus) - (reads.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work, false);
  work(true);  // the calling thread reports progress: the callback need not be thread-safe
  for (auto& t : threads) t.join();
  // A helper may have finished the last reads after the calling thread ran
  // out of work: the final count is always reported.
  if (progress && last_reported != reads.size()) progress(already_done + reads.size());
}

// Puts what the reads found into the index.
void apply_reads(CodeIndex& index, std::vector<Read>& reads) {
  for (auto& read : reads) {
    const std::string& rel = read.file->rel;
    if (read.gone) {
      remove_file(index, rel);
    } else if (read.late_meta) {
      store(index, rel, *read.meta, std::move(read.symbols));
    } else if (read.symbols) {
      index.changed();
      index.symbols.insert_or_assign(rel, FileSymbols{rel, read.meta->mtime, read.meta->size, std::move(*read.symbols)});
    }
  }
}

// Open steps 3 and 4 for the files of `walked` (all at or below `prefix`).
// The count of files that ran step U.
size_t scan(CodeIndex& index, std::vector<WalkedFile>& walked, const std::string& root, const std::string& prefix,
            const ScanProgress& progress, size_t* removed = nullptr) {
  auto found = reconcile(index, in_path_order(walked), prefix);
  // Files updated count once more, after the walk's count.
  const size_t without_reads = walked.size() + found.updated - found.reads.size();
  if (progress && found.updated != found.reads.size()) progress(without_reads);
  run_reads(found.reads, root, without_reads, progress);
  apply_reads(index, found.reads);
  if (removed) *removed = found.removed;
  return found.updated;
}

void refresh_folder(CodeIndex& index, const std::filesystem::path& root, const std::string& rel_dir) {
  const std::string prefix = rel_dir + "/";
  auto walked = walk_code_files(root / rel_dir, prefix);
  scan(index, walked, root.string(), prefix, {});
}

// The room of the last cache text written, kept for the next one: a fresh
// buffer of some megabytes costs a page fault per 4 KB, which is more than
// writing the text into it. Holds at most the largest cache text made.
class SpareRoom {
 public:
  std::string take() {
    std::lock_guard lock(mutex_);
    return std::exchange(text_, {});
  }
  void give(std::string text) {
    std::lock_guard lock(mutex_);
    if (text.capacity() > text_.capacity()) text_ = std::move(text);
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

SpareRoom& spare_room() {
  static SpareRoom room;
  return room;
}

std::string serialized(const CodeIndex& index) {
  std::string text = spare_room().take();
  serialize_cache_into(text, index.files, index.symbols);
  return text;
}

void save_to(const CodeIndex& index, const std::filesystem::path& cache_file) {
  std::string text = serialized(index);
  write_cache_file(cache_file, text);
  spare_room().give(std::move(text));
}

std::string_view bytes_of(const std::string& s) { return s; }
std::string_view bytes_of(const ReadBuffer& b) { return b.view(); }
void recycle(std::string& s) { spare_room().give(std::move(s)); }
void recycle(ReadBuffer&) {}

// Writes `bytes` to the cache file now, or hands the write to the caller.
template <class Bytes>
void save_bytes(const std::filesystem::path& cache_file, Bytes bytes, std::function<void()>* deferred) {
  if (!deferred) {
    write_cache_file(cache_file, bytes_of(bytes));
    recycle(bytes);
    return;
  }
  // std::function needs a copyable callable: the bytes are shared, not
  // copied, and their room is recycled when the last copy of the job goes.
  std::shared_ptr<Bytes> shared(new Bytes(std::move(bytes)), [](Bytes* b) {
    recycle(*b);
    delete b;
  });
  *deferred = [cache_file, shared = std::move(shared)] { write_cache_file(cache_file, bytes_of(*shared)); };
}

}  // namespace

void update_file(CodeIndex& index, const std::string& rel_path, const std::filesystem::path& abs_path,
                 std::optional<FileMeta> meta) {
  if (!meta) meta = read_meta(abs_path.string());
  if (!meta) {
    remove_file(index, rel_path);
    return;
  }
  ReadBuffer buffer;
  store(index, rel_path, *meta, read_symbols(rel_path, abs_path.string(), *meta, buffer));
}

void remove_file(CodeIndex& index, const std::string& rel_path) {
  index.changed();
  index.files.erase(rel_path);
  index.symbols.erase(rel_path);
}

CodeIndex open_code_index(const std::filesystem::path& root, const std::filesystem::path& cache_file,
                          const ScanProgress& progress, std::vector<WalkedFile>* given, CodeIndex* previous,
                          std::function<void()>* deferred_save) {
  CodeIndex index;
  index.cache_path = cache_file;

  // The baseline: the previous index of this same cache file, or the cache
  // file. That is parsed on a second thread while this one walks the tree;
  // with no walk to make it is parsed here, since the index then stays in
  // this thread's heap rather than a helper's, whose fresh pages would cost
  // more faults than the overlap saves.
  ReadBuffer cache_text;
  bool canonical = false;
  const auto load = [&] {
    try {
      if (cache_text.read_file(cache_file.string()))
        parse_cache(cache_text.view(), index.files, index.symbols, &canonical);
    } catch (const std::exception&) {
      index.files.clear();
      index.symbols.clear();
      canonical = false;
    }
  };
  std::thread loader;
  if (previous && previous->cache_path == cache_file) {
    index.files = std::move(previous->files);
    index.symbols = std::move(previous->symbols);
    previous->files.clear();
    previous->symbols.clear();
    previous->changed();
  } else if (given) {
    load();
  } else {
    loader = std::thread(load);
  }
  const auto join = [&] {
    if (loader.joinable()) loader.join();
  };
  std::vector<WalkedFile> walked;
  try {
    if (given) {
      walked = std::move(*given);
      if (progress) progress(walked.size());
    } else {
      walked = walk_code_files(root, "", progress);
    }
  } catch (...) {
    join();
    throw;
  }
  join();

  size_t removed = 0;
  const size_t updated = scan(index, walked, root.string(), "", progress, &removed);

  // The cache is rewritten even when nothing changed; when the file read was
  // exactly what serialising would give, its bytes are written back as they are.
  if (updated == 0 && removed == 0 && canonical)
    save_bytes(cache_file, std::move(cache_text), deferred_save);
  else
    save_bytes(cache_file, serialized(index), deferred_save);
  return index;
}

void apply_code_changes(CodeIndex& index, const std::filesystem::path& root,
                        const std::filesystem::path& cache_file,
                        const std::vector<std::string>& rel_paths) {
  for (const auto& rel : rel_paths) {
    const auto abs = root / rel;
    struct stat st{};
    if (::lstat(abs.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const FileMeta meta = meta_of(st);
      auto it = index.files.find(rel);
      if (it == index.files.end() || !same_meta(it->second, meta)) update_file(index, rel, abs, meta);
      continue;
    }
    // Not a regular file (any more): the path leaves the index. A folder
    // that vanished or was moved away takes the files below it along; a
    // folder that appeared or was moved in has its code files indexed.
    remove_file(index, rel);
    if (::lstat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      refresh_folder(index, root, rel);
    } else {
      index.changed();
      erase_below(index.files, rel + "/");
      erase_below(index.symbols, rel + "/");
    }
  }
  if (!rel_paths.empty()) save_to(index, cache_file);
}

std::vector<std::string> indexed_files_under(const CodeIndex& index, const std::string& rel_dir) {
  std::vector<std::string> out;
  if (rel_dir.empty()) {
    for (const auto& [path, entry] : index.files) out.push_back(path);
    return out;
  }
  if (index.files.contains(rel_dir)) out.push_back(rel_dir);
  const std::string prefix = rel_dir + "/";
  for (auto it = index.files.lower_bound(prefix); it != index.files.end() && it->first.starts_with(prefix); ++it)
    out.push_back(it->first);
  return out;
}

void save_code_index(const CodeIndex& index) { save_to(index, index.cache_path); }

}  // namespace ondrix::code_index
