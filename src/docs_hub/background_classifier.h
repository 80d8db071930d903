#pragma once
// Reads document heads and classifies them by keyword on a second thread
// while the caller keeps walking the folder: the walk is mostly system
// calls, the classification is text work, and the two overlap.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "docs_hub/scan.h"
#include "platform/unique_fd.h"

namespace ondrix::docs_hub {

// What keyword_category gives for the head (first kHeadBytes, decoded) of
// the open document `fd` of `size` bytes at `rel_path`, reading and
// decoding only as much of it as the heading and summary need. nullopt also
// when the file cannot be read.
std::optional<std::string> classify_open_document(int fd, uint64_t size, std::string_view rel_path);

class BackgroundClassifier {
 public:
  BackgroundClassifier();
  ~BackgroundClassifier();
  BackgroundClassifier(const BackgroundClassifier&) = delete;
  BackgroundClassifier& operator=(const BackgroundClassifier&) = delete;

  // Classifies `entry` (its path set) from the open regular file `fd` of
  // `size` bytes. `entry` must stay where it is until finish().
  void add(DocEntry& entry, platform::UniqueFd fd, uint64_t size);

  // Waits until every added entry is classified; rethrows a failure.
  void finish();

 private:
  struct Job {
    DocEntry* entry;
    platform::UniqueFd fd;
    uint64_t size;
  };
  void run();

  // Few files are held open at a time; they are handed over in batches.
  static constexpr size_t kMaxQueued = 64;
  static constexpr size_t kBatch = 16;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace ondrix::docs_hub
