// Writing the rewritten notes of a rename as one change. Writing and
// flushing each file in turn cost a disk round trip per note (minutes for
// thousands of notes), so the new texts are all written and flushed on many
// threads at once, and only then put in place. The files they replace stay
// open until the release queue lets them go: freeing them inside the renames
// cost milliseconds each where freed blocks are discarded.
#include <fcntl.h>

#include <chrono>
#include <map>

#include "platform/file_sync.h"
#include "platform/regular_file.h"
#include "vault/file_ops.h"
#include "vault/link_parallel.h"
#include "vault/link_release.h"
#include "vault/link_rewrite.h"
#include "vault/rooted_files.h"

namespace ondrix::vault {
namespace {

constexpr size_t kMaxComparedBytes = size_t{64} << 20;
// Temporaries written and flushed at once: their waits on the disk overlap.
// (One flush of the whole file system instead waited for every other
// program's writes too: several times slower on a busy machine.)
constexpr size_t kFlushThreads = 64;

platform::UniqueFd open_file(int folder, const std::string& name, struct stat& st) {
  int error = 0;
  return platform::open_regular_file_at(folder, name.c_str(), O_NOFOLLOW, st, error);
}

// The file `name` in `folder`, open, when it holds exactly `expected`.
platform::UniqueFd open_if_holding(int folder, const std::string& name, const std::string& expected) {
  struct stat st{};
  auto fd = open_file(folder, name, st);
  if (!fd.valid() || static_cast<uint64_t>(st.st_size) != expected.size()) return platform::UniqueFd();
  std::string content;
  if (platform::read_whole(fd.get(), st, kMaxComparedBytes, content) != 0 || content != expected)
    return platform::UniqueFd();
  return fd;
}

// Replaces `name` in `folder` by its temporary `temp`, leaving the freeing of
// the replaced file (`old`, open) to the release queue. 0 or an errno value.
int put_in_place(int folder, const std::string& temp, const std::string& name, platform::UniqueFd old) {
  const int err = platform::put_replacement_at(folder, temp, name.c_str());
  if (!err) replaced_files().hold(std::move(old));
  return err;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

  void write(RewriteTimes& times) {
    auto start = Clock::now();
    {
      // Each file is checked here, in order; its temporary is written and
      // flushed on the pool while the next ones are checked.
      ParallelJobs temporaries(kFlushThreads, [&](size_t i) { return write_temporary(i); });
      for (size_t i = 0; i < files_.size(); ++i) {
        check(i);
        temporaries.ready(i + 1);
      }
      times.checks = ms_since(start);
      start = Clock::now();
      const auto [at, err] = temporaries.finish();
      if (err) throw FailedFile(at, platform::file_error_text(err));
    }
    times.temporaries = ms_since(start);
    start = Clock::now();
    for (size_t i = 0; i < files_.size(); ++i) place(i);
    times.replace = ms_since(start);
    start = Clock::now();
    flush_folders();
    times.folders = ms_since(start);
  }

  // Removes the temporaries and puts the old texts back; the files that could
  // not be restored.
  std::vector<std::string> undo() {
    std::vector<std::string> unrestored;
    for (auto& s : staged_)
      if (!s.temp.empty()) platform::discard_temp_at(s.folder, s.temp);
    for (size_t i = staged_.size(); i-- > 0;) {
      if (!staged_[i].placed) continue;
      struct stat st{};
      auto replaced = open_file(staged_[i].folder, staged_[i].name, st);
      if (platform::replace_regular_file_at(staged_[i].folder, staged_[i].name.c_str(), files_[i].before) != 0)
        unrestored.push_back(files_[i].write_path);
      else
        replaced_files().hold(std::move(replaced));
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

  // Cheap refusal first: no temporaries for a change that cannot go ahead.
  void check(size_t i) {
    hook(i, WriteStep::kTemporary);
    try {
      auto& s = staged_[i];
      s.folder = folder_of(i);
      if (!open_if_holding(s.folder, s.name, files_[i].before).valid()) throw FsError("文件已在磁盘上被修改");
    } catch (const FailedFile&) {
      throw;
    } catch (const FsError& e) {
      throw FailedFile(i, e.what());
    }
  }

  // On a pool thread: 0 or the failure.
  int write_temporary(size_t i) {
    auto& s = staged_[i];
    const int err = platform::write_replacement_at(s.folder, s.name.c_str(), files_[i].after, s.temp);
    if (err) s.temp.clear();  // removed already
    return err;
  }

  void place(size_t i) {
    hook(i, WriteStep::kReplace);
    auto& s = staged_[i];
    // Compared again right before the rename: the window for a racing writer
    // is as short as the rename itself.
    auto old = open_if_holding(s.folder, s.name, files_[i].before);
    if (!old.valid()) throw FailedFile(i, "文件已在磁盘上被修改");
    const int err = put_in_place(s.folder, s.temp, s.name, std::move(old));
    s.temp.clear();  // in place, or removed by the failed rename
    if (err) throw FailedFile(i, platform::file_error_text(err));
    s.placed = true;
  }

  void flush_folders() {
    std::vector<size_t> first_in_folder;
    std::map<int, size_t> seen;
    for (size_t i = 0; i < staged_.size(); ++i)
      if (seen.emplace(staged_[i].folder, i).second) first_in_folder.push_back(i);
    const auto [at, err] = run_together(first_in_folder.size(), kFlushThreads, [&](size_t k) {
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

void write_link_rewrites(int root, const std::vector<FileRewrite>& files, const BeforeWrite& before_write,
                         RewriteTimes* times) {
  // The replaced files are freed once the answer is given (see link_release.h).
  const ReleaseQueue::Pause later(replaced_files());
  BatchWriter writer(root, files, before_write);
  RewriteTimes unused;
  try {
    writer.write(times ? *times : unused);
  } catch (const FailedFile& e) {
    throw LinkWriteError(files[e.index].write_path, e.what(), writer.undo());
  }
}

}  // namespace ondrix::vault
