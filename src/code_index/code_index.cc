#include "code_index/code_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>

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

// A file the scan decided to update, and what the update found.
struct Job {
  const WalkedFile* file;
  std::optional<FileMeta> meta;  // nullopt: read it again
  bool gone = false;
  SymbolList symbols;
};

// Decides, for the walked files, which need updating (open step 3): files
// whose size or time changed, new files, and unchanged files with a
// language but without current symbols.
std::vector<Job> plan_updates(const CodeIndex& index, const std::vector<WalkedFile>& walked) {
  std::vector<Job> jobs;
  for (const auto& f : walked) {
    const FileMeta meta = f.meta.value_or(FileMeta{});
    auto e = index.files.find(f.rel);
    if (e == index.files.end() || !same_meta(e->second, meta)) {
      jobs.push_back({&f, f.meta, false, std::nullopt});
      continue;
    }
    auto s = index.symbols.find(f.rel);
    if ((s == index.symbols.end() || !same_meta(s->second, meta)) &&
        language_of(f.rel) != Language::None) {
      jobs.push_back({&f, f.meta, false, std::nullopt});
    }
  }
  return jobs;
}

// Runs the jobs' reads and extractions on every processor; the index itself
// is only touched afterwards, in job order, so the maps come out exactly as
// one thread would leave them.
void run_jobs(std::vector<Job>& jobs, const std::string& root, size_t already_done,
              const ScanProgress& progress) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  size_t last_reported = 0;  // only the calling thread touches it
  auto work = [&](bool report) {
    ReadBuffer buffer;
    std::string abs;
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      Job& job = jobs[i];
      abs.assign(root);
      abs += '/';
      abs += job.file->disk_rel();
      if (!job.meta) job.meta = read_meta(abs);
      if (job.meta)
        job.symbols = read_symbols(job.file->rel, abs, *job.meta, buffer);
      else
        job.gone = true;
      const size_t done = finished.fetch_add(1) + 1;
      if (report && progress) {
        progress(already_done + done);
        last_reported = done;
      }
    }
  };
  unsigned cpus = platform::logical_cpu_count();
  const size_t helpers = std::min<size_t>(jobs.size(), cpus == 0 ? 1 : cpus) - (jobs.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work, false);
  work(true);  // the calling thread reports progress: the callback need not be thread-safe
  for (auto& t : threads) t.join();
  // A helper may have finished the last jobs after the calling thread ran out
  // of work: the final count is always reported.
  if (progress && last_reported != jobs.size()) progress(already_done + jobs.size());
}

// Puts the jobs' outcomes into the index, in job order.
void apply_jobs(CodeIndex& index, std::vector<Job>& jobs) {
  for (auto& job : jobs) {
    if (job.gone)
      remove_file(index, job.file->rel);
    else
      store(index, job.file->rel, *job.meta, std::move(job.symbols));
  }
}

void refresh_folder(CodeIndex& index, const std::filesystem::path& root, const std::string& rel_dir) {
  const std::string prefix = rel_dir + "/";
  const auto walked = walk_code_files(root / rel_dir, prefix);
  auto jobs = plan_updates(index, walked);
  run_jobs(jobs, root.string(), 0, {});
  apply_jobs(index, jobs);
  std::unordered_set<std::string_view> seen;
  for (const auto& f : walked) seen.insert(f.rel);
  for (const auto& rel : indexed_files_under(index, rel_dir))
    if (!seen.contains(rel)) remove_file(index, rel);
}

void save_to(const CodeIndex& index, const std::filesystem::path& cache_file) {
  write_cache_file(cache_file, serialize_cache(index.files, index.symbols));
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
                          const ScanProgress& progress, std::vector<WalkedFile>* given) {
  CodeIndex index;
  index.cache_path = cache_file;

  // The cache is parsed on a second thread while this one walks the tree.
  ReadBuffer cache_text;
  bool canonical = false;
  std::thread loader([&] {
    try {
      if (cache_text.read_file(cache_file.string()))
        parse_cache(cache_text.view(), index.files, index.symbols, &canonical);
    } catch (const std::exception&) {
      index.files.clear();
      index.symbols.clear();
      canonical = false;
    }
  });
  std::vector<WalkedFile> walked;
  try {
    if (given) {
      walked = std::move(*given);
      if (progress) progress(walked.size());
    } else {
      walked = walk_code_files(root, "", progress);
    }
  } catch (...) {
    loader.join();
    throw;
  }
  loader.join();

  auto jobs = plan_updates(index, walked);
  // Files read again count once more, after the walk's count.
  run_jobs(jobs, root.string(), walked.size(), progress);
  apply_jobs(index, jobs);

  // Files not met by the walk are gone, excluded now, or fail the filter.
  std::unordered_set<std::string_view> seen;
  seen.reserve(walked.size());
  for (const auto& f : walked) seen.insert(f.rel);
  size_t removed = std::erase_if(index.files, [&](const auto& kv) { return !seen.contains(kv.first); });
  removed += std::erase_if(index.symbols, [&](const auto& kv) { return !seen.contains(kv.first); });

  // The cache is rewritten even when nothing changed; when the file read was
  // exactly what serialising would give, its bytes are written back as they are.
  if (jobs.empty() && removed == 0 && canonical)
    write_cache_file(cache_file, cache_text.view());
  else
    save_code_index(index);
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
