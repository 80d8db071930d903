// Writing the rewritten notes of a rename as one change. Flushing each file
// on its own cost a disk round trip per note (minutes for thousands of
// notes), so the new texts are all written first, flushed together, and only
// then put in place.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "platform/file_sync.h"
#include "platform/regular_file.h"
#include "vault/file_ops.h"
#include "vault/link_rewrite.h"
#include "vault/rooted_files.h"

namespace ondrix::vault {
namespace {

constexpr size_t kMaxComparedBytes = size_t{64} << 20;
// Flushes waiting on the disk at once: the file system commits them together.
// (One flush of the whole file system instead waited for every other
// program's writes too: several times slower on a busy machine.)
constexpr size_t kFlushThreads = 16;

// Whether the file `name` in `folder` holds exactly `expected`.
bool holds(int folder, const std::string& name, const std::string& expected) {
  struct stat st{};
  int error = 0;
  const auto fd = platform::open_regular_file_at(folder, name.c_str(), O_NOFOLLOW, st, error);
  if (!fd.valid() || static_cast<uint64_t>(st.st_size) != expected.size()) return false;
  std::string content;
  return platform::read_whole(fd.get(), st, kMaxComparedBytes, content) == 0 && content == expected;
}

// Runs `job(i)` for i in [0, n) on a few threads; the lowest i that failed
// with its errno value, or {n, 0}.
template <class Job>
std::pair<size_t, int> run_together(size_t n, const Job& job) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed_at{n};
  std::vector<int> errors(n, 0);
  auto work = [&] {
    for (size_t i; (i = next++) < n;) {
      if (const int err = job(i)) {
        errors[i] = err;
        for (size_t seen = failed_at.load(); i < seen && !failed_at.compare_exchange_weak(seen, i);) {
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t t = 1; t < std::min(n, kFlushThreads); ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  const size_t at = failed_at.load();
  return {at, at < n ? errors[at] : 0};
}

class FailedFile : public FsError {
 public:
  FailedFile(size_t index, const std::string& error) : FsError(error), index(index) {}
  size_t index;
};

struct Staged {
  int folder = -1;
  std::string name;
  std::string temp;  // empty once put in place or removed
  bool placed = false;
};

class BatchWriter {
 public:
  BatchWriter(int root, const std::vector<FileRewrite>& files, const BeforeWrite& before_write)
      : root_(root), files_(files), before_write_(before_write), staged_(files.size()) {}

  void write() {
    for (size_t i = 0; i < files_.size(); ++i) stage(i);
    flush_temporaries();
    for (size_t i = 0; i < files_.size(); ++i) place(i);
    flush_folders();
  }

  // Removes the temporaries and puts the old texts back; the files that could
  // not be restored.
  std::vector<std::string> undo() {
    std::vector<std::string> unrestored;
    for (auto& s : staged_)
      if (!s.temp.empty()) platform::discard_temp_at(s.folder, s.temp);
    for (size_t i = staged_.size(); i-- > 0;) {
      if (!staged_[i].placed) continue;
      if (platform::replace_regular_file_at(staged_[i].folder, staged_[i].name.c_str(), files_[i].before) != 0)
        unrestored.push_back(files_[i].write_path);
    }
    return unrestored;
  }

 private:
  void hook(size_t i, WriteStep step) {
    if (before_write_) before_write_(files_[i].write_path, step);
  }

  int folder_of(size_t i) {
    const auto [folder_rel, name] = split_last(files_[i].write_path);
    staged_[i].name = name;
    auto it = folders_.find(folder_rel);
    if (it == folders_.end()) it = folders_.emplace(folder_rel, make_folders_beneath(root_, folder_rel)).first;
    return it->second.get();
  }

  void stage(size_t i) {
    hook(i, WriteStep::kTemporary);
    try {
      auto& s = staged_[i];
      s.folder = folder_of(i);
      // Cheap refusal first: no temporaries for a change that cannot go ahead.
      if (!holds(s.folder, s.name, files_[i].before)) throw FsError("文件已在磁盘上被修改");
      if (const int err = platform::write_replacement_at(s.folder, s.name.c_str(), files_[i].after, s.temp))
        throw FsError(platform::file_error_text(err));
    } catch (const FailedFile&) {
      throw;
    } catch (const FsError& e) {
      throw FailedFile(i, e.what());
    }
  }

  void flush_temporaries() {
    const auto [at, err] = run_together(staged_.size(), [&](size_t i) {
      return platform::sync_file_data_at(staged_[i].folder, staged_[i].temp.c_str());
    });
    if (err) throw FailedFile(at, platform::file_error_text(err));
  }

  void place(size_t i) {
    hook(i, WriteStep::kReplace);
    auto& s = staged_[i];
    // Compared again right before the rename: the window for a racing writer
    // is as short as the rename itself.
    if (!holds(s.folder, s.name, files_[i].before)) throw FailedFile(i, "文件已在磁盘上被修改");
    const int err = platform::put_replacement_at(s.folder, s.temp, s.name.c_str());
    s.temp.clear();  // in place, or removed by the failed rename
    if (err) throw FailedFile(i, platform::file_error_text(err));
    s.placed = true;
  }

  void flush_folders() {
    std::vector<size_t> first_in_folder;
    std::map<int, size_t> seen;
    for (size_t i = 0; i < staged_.size(); ++i)
      if (seen.emplace(staged_[i].folder, i).second) first_in_folder.push_back(i);
    const auto [at, err] = run_together(first_in_folder.size(), [&](size_t k) {
      return platform::sync_folder_entries(staged_[first_in_folder[k]].folder);
    });
    if (err) throw FailedFile(first_in_folder[at], platform::file_error_text(err));
  }

  int root_;
  const std::vector<FileRewrite>& files_;
  const BeforeWrite& before_write_;
  std::vector<Staged> staged_;
  std::map<std::string, platform::UniqueFd> folders_;
};

}  // namespace

void write_link_rewrites(int root, const std::vector<FileRewrite>& files, const BeforeWrite& before_write) {
  BatchWriter writer(root, files, before_write);
  try {
    writer.write();
  } catch (const FailedFile& e) {
    throw LinkWriteError(files[e.index].write_path, e.what(), writer.undo());
  }
}

}  // namespace ondrix::vault
