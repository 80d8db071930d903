#include "vault/note_index.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/dir_walk.h"
#include "util/utf8.h"
#include "vault/note_cache.h"
#include "vault/note_file.h"
#include "vault/note_parser.h"

namespace ondrix::vault {
namespace {

uint64_t whole_seconds(int64_t mtime_seconds) {
  return mtime_seconds < 0 ? 0 : static_cast<uint64_t>(mtime_seconds);
}

// Parses the file at `file` (the bytes on disk) as the note `rel`.
std::optional<NoteIndex> parse_note_file(const std::string& file, const std::string& rel) {
  auto read = read_note_file(file.c_str(), kMaxParsedNoteBytes);
  if (!read) return std::nullopt;
  NoteIndex note;
  note.path = rel;
  note.title = note_title(rel);
  note.size = read->size;
  note.mtime = read->mtime;
  if (note.size <= kMaxParsedNoteBytes) parse_note_text(read->bytes, note);
  return note;
}

// Entries below the root that the walk neither lists nor enters.
bool is_skipped_name(std::string_view name) {
  return name.starts_with('.') || name == "node_modules" || name == "$RECYCLE.BIN" ||
         name == "System Volume Information";
}

bool has_md_extension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 3);
  return ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

// The key of a note: its path below the root as text, invalid sequences
// replaced and "\" turned into "/" (what vault_relative gives for it).
std::string note_key(std::string_view rel) {
  std::string key = is_valid_utf8(rel) ? std::string(rel) : sanitize_utf8(rel);
  for (char& c : key)
    if (c == '\\') c = '/';
  return key;
}

// Notes to parse, fed by the walk on the calling thread and parsed by worker
// threads and, once the walk is over, by the calling thread too. Results do
// not depend on which thread parses what.
class ParseQueue {
 public:
  struct Job {
    std::string file;  // the path on disk
    std::string key;
    std::optional<NoteIndex> result;
  };

  explicit ParseQueue(const ScanProgress& progress) : progress_(progress) {}

  void start_workers() {
    unsigned cores = std::thread::hardware_concurrency();
    unsigned workers = cores > 1 ? std::min(cores, 8u) - 1 : 0;
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(false); });
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

  void add(std::string file, std::string key) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(file), std::move(key), std::nullopt});
    cv_.notify_one();
  }

  // Counts a note that needed no parsing.
  void count_done() { report(done_.fetch_add(1, std::memory_order_relaxed) + 1); }
  void report(size_t done) {
    if (progress_ && std::this_thread::get_id() == caller_) progress_(done);
  }
  void report_now() { report(done_.load(std::memory_order_relaxed)); }

  // Ends the walk, helps parsing and waits for the workers.
  std::deque<Job>& finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      cv_.notify_all();
    }
    work(true);
    for (auto& t : threads_) t.join();
    threads_.clear();
    return jobs_;
  }

  ~ParseQueue() {
    if (!threads_.empty()) finish();
  }

 private:
  void work(bool caller) {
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
      for (size_t i = begin; i < end; ++i) {
        Job* job;
        {
          std::lock_guard lock(mutex_);  // the deque may be growing
          job = &jobs_[i];
        }
        job->result = parse_note_file(job->file, job->key);
        const size_t done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (caller) report(done);
      }
    }
  }

  static constexpr size_t kBatch = 16;
  const ScanProgress& progress_;
  const std::thread::id caller_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;  // elements stay in place while others are appended
  size_t next_ = 0;
  bool closed_ = false;
  std::atomic<size_t> done_{0};
  std::vector<std::thread> threads_;
};

// Walks the notes of `root` (skipped folders pruned, links not followed)
// and calls on_note(entry, key) for each.
template <class F>
bool walk_notes(const std::filesystem::path& root, F&& on_note) {
  return platform::walk_dir(root, [&](const platform::WalkEntry& e) {
    if (is_skipped_name(e.name)) return false;
    if (e.kind == platform::EntryKind::file && has_md_extension(e.name)) on_note(e, note_key(e.rel));
    return true;
  });
}

std::string file_path(const std::string& root, std::string_view rel) {
  std::string p = root;
  if (!p.empty() && p.back() != '/') p += '/';
  p.append(rel);
  return p;
}

}  // namespace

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

NoteMap scan_note_index(const std::filesystem::path& root, const ScanProgress& progress) {
  const std::string root_text = root.string();
  ParseQueue queue(progress);
  queue.start_workers();
  walk_notes(root, [&](const platform::WalkEntry& e, std::string key) {
    queue.add(file_path(root_text, e.rel), std::move(key));
    queue.report_now();
  });
  NoteMap notes;
  for (auto& job : queue.finish())
    if (job.result) notes.insert_or_assign(std::move(job.key), std::move(*job.result));
  return notes;
}

namespace {

// A note met by the walk, with its metadata (nullopt when unreadable).
struct FoundNote {
  std::string key;
  std::string rel;  // as stored on disk
  std::optional<platform::FileInfo> info;
};

const ScanProgress kNoProgress;

}  // namespace

std::optional<NoteMap> load_note_index(const std::filesystem::path& root,
                                       const std::filesystem::path& cache_file,
                                       const ScanProgress& progress) {
  auto file = read_note_file(cache_file.c_str(), UINT64_MAX);
  if (!file) {
    // No cache: every note is parsed while the walk goes on.
    NoteMap notes;
    try {
      notes = scan_note_index(root, progress);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    save_note_index(notes, cache_file);
    return notes;
  }
  try {
    // A helper thread parses the cache while this thread walks the vault
    // and reads the metadata of every note, then helps with the parsing.
    NoteCacheParser parser(std::move(file->bytes));
    std::thread reader;
    try {
      reader = std::thread([&parser] { parser.help(); });
    } catch (const std::system_error&) {
      // Parsed below by this thread alone.
    }
    std::vector<FoundNote> found;
    try {
      walk_notes(root, [&](const platform::WalkEntry& e, std::string key) {
        found.push_back(FoundNote{std::move(key), std::string(e.rel), platform::entry_info(e)});
        if (progress) progress(found.size());
      });
      parser.help();
    } catch (...) {
      if (reader.joinable()) reader.join();
      throw;
    }
    if (reader.joinable()) reader.join();
    bool canonical = false;
    std::optional<NoteMap> cached = parser.finish(&canonical);

    const std::string root_text = root.string();
    ParseQueue queue(kNoProgress);
    NoteMap notes;
    bool changed = true;
    if (!cached) {
      // A cache that cannot be used: every note is parsed.
      for (auto& f : found) queue.add(file_path(root_text, f.rel), std::move(f.key));
      queue.start_workers();
      for (auto& job : queue.finish())
        if (job.result) notes.insert_or_assign(std::move(job.key), std::move(*job.result));
    } else {
      // Reuse every record whose size and whole-second time still match,
      // parse the others again, and drop the records of vanished notes.
      notes = std::move(*cached);
      changed = !canonical;
      std::unordered_set<const NoteIndex*> seen;
      seen.reserve(notes.size());
      for (auto& f : found) {
        auto it = notes.find(f.key);
        if (it != notes.end()) {
          seen.insert(&it->second);
          if (f.info && f.info->size == it->second.size && whole_seconds(f.info->mtime_seconds) == it->second.mtime)
            continue;
        }
        queue.add(file_path(root_text, f.rel), std::move(f.key));
      }
      if (queue.size() > 16) queue.start_workers();  // a few changed notes are parsed right here
      for (auto& job : queue.finish()) {
        if (!job.result) continue;  // unreadable now: a record it had stays; a new note stays out
        auto it = notes.find(job.key);
        if (it == notes.end()) {
          it = notes.emplace(std::move(job.key), std::move(*job.result)).first;
        } else if (it->second != *job.result) {
          it->second = std::move(*job.result);
        } else {
          continue;
        }
        changed = true;
        seen.insert(&it->second);
      }
      if (std::erase_if(notes, [&](const auto& entry) { return !seen.contains(&entry.second); }) > 0) changed = true;
    }
    // A cache that already holds exactly this index is left as it is: a
    // rewrite would produce the same bytes.
    if (changed) save_note_index(notes, cache_file);
    return notes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void save_note_index(const NoteMap& notes, const std::filesystem::path& cache_file) {
  std::error_code ec;
  std::filesystem::create_directories(cache_file.parent_path(), ec);
  write_note_cache(notes, cache_file);  // a failure leaves the old cache; the next save retries
}

Json notes_json(const NoteMap& notes) {
  Json out = Json::array();
  for (const auto& [path, note] : notes) out.push_back(note);
  return out;
}

}  // namespace ondrix::vault
