#include "vault/note_index.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "code_index/code_files.h"
#include "platform/dir_walk.h"
#include "platform/memory_policy.h"
#include "platform/regular_file.h"
#include "vault/note_cache.h"
#include "vault/note_file.h"
#include "vault/note_index_text.h"
#include "vault/note_parser.h"
#include "vault/vault_walk.h"

namespace ondrix::vault {
namespace {

uint64_t whole_seconds(int64_t mtime_seconds) {
  return mtime_seconds < 0 ? 0 : static_cast<uint64_t>(mtime_seconds);
}

// The bytes of every note a thread reads go through one buffer, handed
// back after an unusually large note.
class NoteBuffer {
 public:
  ~NoteBuffer() { buffer().release_above(size_t{1} << 20); }
  static platform::ReadBuffer& buffer() {
    thread_local platform::ReadBuffer b;
    return b;
  }
};

// The note `rel` of the bytes and metadata read.
std::optional<NoteIndex> note_of(const std::optional<NoteFile>& read, const std::string& rel) {
  if (!read) return std::nullopt;
  NoteIndex note;
  note.path = rel;
  note.title = note_title(rel);
  note.size = read->size;
  note.mtime = read->mtime;
  if (note.size <= kMaxParsedNoteBytes) parse_note_text(read->bytes, note);
  return note;
}

// Parses the file at `file` (the bytes on disk) as the note `rel`.
std::optional<NoteIndex> parse_note_file(const std::string& file, const std::string& rel) {
  NoteBuffer b;
  return note_of(read_note_file(file.c_str(), kMaxParsedNoteBytes, b.buffer()), rel);
}

// Notes to parse, fed by the walk on the calling thread and parsed by worker
// threads and, once the walk is over, by the calling thread too. Each result
// goes to `deliver` (one call at a time) as soon as it is ready, so finished
// jobs hold no memory. Results do not depend on which thread parses what.
class ParseQueue {
 public:
  using Deliver = std::function<void(std::string key, std::optional<NoteIndex> note)>;

  // On the thread that feeds the queue: its jobs are fresh memory too.
  ParseQueue(const ScanProgress& progress, Deliver deliver) : progress_(progress), deliver_(std::move(deliver)) {
    platform::prepare_heap(kHeapRoom);
  }

  void start_workers() {
    unsigned cores = std::thread::hardware_concurrency();
    unsigned workers = cores > 1 ? std::min(cores, 8u) - 1 : 0;
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run(false); });
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

  void add(std::string file, std::string key) { add(std::move(file), std::move(key), NoteSource{}); }

  // A note of a kept folder (`name` its entry there) or, without one, at the
  // path `name`.
  void add(std::string name, std::string key, NoteSource source) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(name), std::move(key), std::move(source)});
    cv_.notify_one();
  }

  // The code list whose slots (NoteSource::code_slot) receive the metadata
  // read with their notes, once the queue is finished. Before start_workers().
  void fill_code_meta(std::vector<code_index::WalkedFile>* code) { code_ = code; }

  void report_now() { report(done_.load(std::memory_order_relaxed)); }

  // Ends the walk, helps parsing and waits for the workers. Throws what a
  // worker met (memory running out), after every worker has stopped.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      cv_.notify_all();
    }
    run(true);
    for (auto& t : threads_) t.join();
    threads_.clear();
    if (error_) std::rethrow_exception(error_);
    for (const auto& [slot, info] : code_meta_) (*code_)[slot].meta = code_index::meta_of(info);
    code_meta_.clear();
  }

  ~ParseQueue() {
    if (threads_.empty()) return;
    try {
      finish();
    } catch (...) {
      // Leaving because of an earlier exception: that one is on its way.
    }
  }

 private:
  struct Job {
    std::string file;  // the path on disk, or the name in `source.folder`
    std::string key;
    NoteSource source;
  };

  // Reads and parses the note of `job`.
  std::optional<NoteIndex> parse(const Job& job) {
    if (!job.source.folder) return parse_note_file(job.file, job.key);
    NoteBuffer b;
    const int dir = job.source.folder->get();
    auto read = read_note_file_at(dir, job.file.c_str(), kMaxParsedNoteBytes, b.buffer());
    if (job.source.code_slot != kNoCodeSlot && code_) {
      // Unreadable as a note (no permission, say), it is still listed as a code file.
      auto info = read ? std::optional(read->info) : platform::entry_info_at(dir, job.file.c_str());
      if (info) {
        std::lock_guard lock(deliver_mutex_);
        code_meta_.emplace_back(job.source.code_slot, *info);
      }
    }
    return note_of(read, job.key);
  }

  void report(size_t done) {
    if (progress_ && std::this_thread::get_id() == caller_) progress_(done);
  }

  // An exception must not leave a worker thread: it stops the queue instead.
  void run(bool caller) {
    try {
      work(caller);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
      next_ = jobs_.size();  // nothing more is taken
    }
  }

  void work(bool caller) {
    size_t parsed = 0;  // by this thread
    while (true) {
      size_t begin, end;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return next_ < jobs_.size() || closed_; });
        if (next_ >= jobs_.size()) return;
        begin = next_;
        end = std::min(jobs_.size(), begin + kBatch);
        next_ = end;
      }
      for (size_t i = begin; i < end; ++i, ++parsed) {
        // The records are thousands of small blocks in fresh memory.
        if (parsed % kNotesPerHeapRoom == 0) platform::prepare_heap(kHeapRoom);
        Job job;
        {
          std::lock_guard lock(mutex_);  // the deque may be growing
          job = std::move(jobs_[i]);
        }
        auto note = parse(job);
        job.source.folder.reset();  // the folder's handle is closed with its last note
        {
          std::lock_guard lock(deliver_mutex_);
          deliver_(std::move(job.key), std::move(note));
        }
        const size_t done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (caller) report(done);
      }
    }
  }

  static constexpr size_t kBatch = 16;
  // Records take about 2 KB a note.
  static constexpr size_t kNotesPerHeapRoom = 4096;
  static constexpr size_t kHeapRoom = size_t{12} << 20;
  const ScanProgress& progress_;
  Deliver deliver_;
  const std::thread::id caller_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::mutex deliver_mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;  // elements stay in place while others are appended
  size_t next_ = 0;
  bool closed_ = false;
  std::atomic<size_t> done_{0};
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
  std::vector<code_index::WalkedFile>* code_ = nullptr;
  std::vector<std::pair<size_t, platform::FileInfo>> code_meta_;  // by slot in *code_
};

std::string file_path(const std::string& root, std::string_view rel) {
  std::string p = root;
  if (!p.empty() && p.back() != '/') p += '/';
  p.append(rel);
  return p;
}

}  // namespace

bool is_skipped_note_name(std::string_view name) {
  return name.starts_with('.') || name == "node_modules" || name == "$RECYCLE.BIN" ||
         name == "System Volume Information";
}

void to_json(Json& j, const Heading& h) {
  j = Json{{"level", h.level}, {"text", h.text}, {"line", h.line}};
}

void to_json(Json& j, const NoteLink& l) {
  j = Json{{"raw", l.raw},
           {"target", l.target},
           {"subpath", l.subpath ? Json(*l.subpath) : Json(nullptr)},
           {"alias", l.alias ? Json(*l.alias) : Json(nullptr)},
           {"embed", l.embed},
           {"line", l.line}};
}

void to_json(Json& j, const BlockId& b) { j = Json{{"id", b.id}, {"line", b.line}}; }

void to_json(Json& j, const NoteIndex& n) {
  j = Json::object();
  j["path"] = n.path;
  j["title"] = n.title;
  j["aliases"] = n.aliases;
  j["tags"] = n.tags;
  j["headings"] = n.headings;
  j["links"] = n.links;
  j["block_ids"] = n.block_ids;
  j["mtime"] = n.mtime;
  j["size"] = n.size;
}

std::optional<NoteIndex> parse_note(const std::filesystem::path& root, const std::string& rel) {
  return parse_note_file((root / rel).string(), rel);
}

namespace {

NoteMap scan_note_index(const std::filesystem::path& root, const ScanProgress& progress,
                        std::vector<code_index::WalkedFile>* code) {
  const std::string root_text = root.string();
  NoteMap notes;
  ParseQueue queue(progress, [&](std::string key, std::optional<NoteIndex> note) {
    if (note) notes.insert_or_assign(std::move(key), std::move(*note));
  });
  queue.fill_code_meta(code);
  queue.start_workers();
  walk_vault(
      root, false,
      [&](const platform::WalkEntry& e, std::string key, std::optional<platform::FileInfo>, NoteSource source) {
        std::string file = source.folder ? std::string(e.name) : file_path(root_text, e.rel);
        queue.add(std::move(file), std::move(key), std::move(source));
        queue.report_now();
      },
      code);
  queue.finish();
  return notes;
}

}  // namespace

NoteMap scan_note_index(const std::filesystem::path& root, const ScanProgress& progress) {
  return scan_note_index(root, progress, nullptr);
}

namespace {

// A note met by the walk, with its metadata (nullopt when unreadable).
struct FoundNote {
  std::string key;
  std::string rel;  // as stored on disk, when that differs from the key
  std::optional<platform::FileInfo> info;
  const std::string& disk_rel() const { return rel.empty() ? key : rel; }
};

const ScanProgress kNoProgress;

// A cache file larger than this is not read (an index that large would not
// fit in memory anyway).
constexpr size_t kMaxCacheBytes = size_t{4} << 30;

// load_note_index; `stamp` receives the version of the cache file when it
// holds exactly the index afterwards.
std::optional<NoteMap> load_note_index(const std::filesystem::path& root,
                                       const std::filesystem::path& cache_file,
                                       const ScanProgress& progress,
                                       std::optional<FileStamp>& stamp,
                                       std::vector<code_index::WalkedFile>* code,
                                       PreviousIndex* previous) {
  if (!previous && !platform::file_info(cache_file)) {
    // No cache: every note is parsed while the walk goes on.
    NoteMap notes;
    try {
      notes = scan_note_index(root, progress, code);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    stamp = save_note_index(notes, cache_file);
    return notes;
  }
  try {
    // A helper thread reads and parses the cache while this thread walks
    // the vault and reads the metadata of every note, then helps with the
    // parsing.
    std::optional<NoteCacheParser> parser;
    FileStamp read_stamp;
    std::promise<bool> ready;  // whether `parser` holds the cache
    std::future<bool> parser_ready = ready.get_future();
    auto read_cache = [&] {
      bool announced = false;
      try {
        if (auto text = read_note_cache_array(cache_file, &read_stamp)) {
          parser.emplace(std::move(*text));
        } else {
          // Not laid out as written here (an older or hand-edited file):
          // the whole document is parsed, and rewritten once read.
          std::string document;
          if (platform::read_regular_file(cache_file.c_str(), kMaxCacheBytes, document) == 0)
            parser.emplace(std::move(document));
        }
        announced = true;
        ready.set_value(parser.has_value());
        if (parser) parser->help();
      } catch (const std::exception&) {
        // Memory ran out: the pieces left are parsed by finish(), or the
        // cache counts as unusable.
        if (!announced) {
          parser.reset();
          ready.set_value(false);
        }
      }
    };
    std::thread reader;
    if (previous) {
      ready.set_value(false);  // the previous index stands in for the cache
    } else {
      try {
        reader = std::thread(read_cache);
      } catch (const std::system_error&) {
        read_cache();  // no helper: this thread does it all
      }
    }
    std::vector<FoundNote> found;
    try {
      walk_vault(
          root, true,
          [&](const platform::WalkEntry& e, std::string key, std::optional<platform::FileInfo> info, NoteSource) {
            std::string rel = e.rel == key ? std::string() : std::string(e.rel);
            found.push_back(FoundNote{std::move(key), std::move(rel), info});
            if (progress) progress(found.size());
          },
          code);
      // In path order, to be compared with the index record by record.
      std::sort(found.begin(), found.end(), [](const FoundNote& a, const FoundNote& b) { return a.key < b.key; });
      if (parser_ready.get()) parser->help();
    } catch (...) {
      if (reader.joinable()) reader.join();
      throw;
    }
    if (reader.joinable()) reader.join();
    bool canonical = false;
    std::optional<NoteMap> cached;
    if (parser) cached = parser->finish(&canonical);
    parser.reset();
    if (previous) {
      cached = std::move(previous->notes);
      // Unchanged, the cache file that held it is left as it is.
      canonical = previous->cache_stamp.has_value();
      read_stamp = previous->cache_stamp.value_or(FileStamp{});
    }

    const std::string root_text = root.string();
    NoteMap notes;
    bool changed = true;
    if (!cached) {
      // A cache that cannot be used: every note is parsed.
      ParseQueue queue(kNoProgress, [&](std::string key, std::optional<NoteIndex> note) {
        if (note) notes.insert_or_assign(std::move(key), std::move(*note));
      });
      for (auto& f : found) {
        std::string disk = file_path(root_text, f.disk_rel());  // before the key is moved away
        queue.add(std::move(disk), std::move(f.key));
      }
      queue.start_workers();
      queue.finish();
    } else {
      // Reuse every record whose size and whole-second time still match,
      // parse the others again, and drop the records of vanished notes.
      // Walking the notes found in path order alongside the index visits
      // each record once, in order.
      notes = std::move(*cached);
      cached.reset();
      changed = !canonical;
      ParseQueue queue(kNoProgress, [&](std::string key, std::optional<NoteIndex> note) {
        if (!note) return;  // unreadable now: a record it had stays; a new note stays out
        auto [it, inserted] = notes.try_emplace(std::move(key));
        if (!inserted && it->second == *note) return;
        it->second = std::move(*note);
        changed = true;
      });
      auto it = notes.begin();
      const std::string* previous = nullptr;
      for (auto& f : found) {
        if (previous && *previous == f.key) continue;  // two names with the same key
        while (it != notes.end() && it->first < f.key) {
          it = notes.erase(it);  // not on disk any more
          changed = true;
        }
        previous = &f.key;
        const bool known = it != notes.end() && it->first == f.key;
        if (known) {
          const NoteIndex& record = (it++)->second;
          if (f.info && f.info->size == record.size && whole_seconds(f.info->mtime_seconds) == record.mtime)
            continue;
        }
        std::string disk = file_path(root_text, f.disk_rel());
        queue.add(std::move(disk), f.key);
      }
      if (it != notes.end()) {
        notes.erase(it, notes.end());
        changed = true;
      }
      std::vector<FoundNote>().swap(found);
      if (queue.size() > 16) queue.start_workers();  // a few changed notes are parsed right here
      queue.finish();
    }
    // A cache that already holds exactly this index is left as it is: a
    // rewrite would produce the same bytes.
    stamp = changed ? save_note_index(notes, cache_file) : std::optional(read_stamp);
    return notes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<NoteMap> load_note_index(const std::filesystem::path& root,
                                       const std::filesystem::path& cache_file,
                                       const ScanProgress& progress) {
  std::optional<FileStamp> stamp;
  return load_note_index(root, cache_file, progress, stamp, nullptr, nullptr);
}

std::optional<LoadedNotes> load_note_index_with_stamp(const std::filesystem::path& root,
                                                      const std::filesystem::path& cache_file,
                                                      const ScanProgress& progress,
                                                      std::vector<code_index::WalkedFile>* code_files,
                                                      PreviousIndex* previous) {
  LoadedNotes out;
  auto notes = load_note_index(root, cache_file, progress, out.cache_stamp, code_files, previous);
  if (!notes) return std::nullopt;
  out.notes = std::move(*notes);
  return out;
}

std::optional<FileStamp> save_note_index(const NoteMap& notes, const std::filesystem::path& cache_file) {
  std::error_code ec;
  std::filesystem::create_directories(cache_file.parent_path(), ec);
  FileStamp stamp;
  // A failure leaves the old cache; the next save retries.
  if (!write_note_cache(notes, cache_file, &stamp)) return std::nullopt;
  return stamp;
}

std::optional<FileText> cached_notes_text(const NoteCatalog& notes, const std::filesystem::path& cache_file) {
  if (!notes.cache_stamp()) return std::nullopt;
  return open_note_cache_array(cache_file, *notes.cache_stamp());
}

Json notes_answer(const NoteCatalog& notes, const std::filesystem::path& cache_file) {
  if (auto text = cached_notes_text(notes, cache_file)) return file_text_json(std::move(*text));
  return notes_json_preserialized(notes);
}

Json notes_json(const NoteMap& notes) {
  Json out = Json::array();
  for (const auto& [path, note] : notes) out.push_back(note);
  return out;
}

}  // namespace ondrix::vault
