#include "docs_hub/background_classifier.h"

#include <algorithm>

#include "docs_hub/category.h"
#include "docs_hub/doc_text.h"
#include "platform/regular_file.h"
#include "util/utf8.h"

namespace ondrix::docs_hub {
namespace {

// Most documents settle their heading and summary within this many bytes.
constexpr size_t kFirstRead = 768;

size_t char_count(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::optional<std::string> classify_open_document(int fd, uint64_t size, std::string_view rel_path) {
  // Kept between documents: a scan classifies thousands on one thread.
  thread_local std::string raw, decoded;
  const size_t want = size < kHeadBytes ? static_cast<size_t>(size) : kHeadBytes;
  raw.resize(want);
  size_t got = 0;
  for (const size_t until : {std::min(want, kFirstRead), want}) {
    if (until > got) {
      const long n = platform::read_fully(fd, raw.data() + got, until - got);
      if (n < 0) return std::nullopt;
      got += static_cast<size_t>(n);
      if (got < until) raw.resize(got);  // the file ended early
    }
    const bool whole = got == raw.size();
    std::string_view part(raw.data(), got);
    // Cut after the last ASCII byte: a character the cut would break
    // reaches that byte and is invalid in the whole head too, so this
    // decodes to exactly the start of the whole head's text.
    if (!whole)
      while (!part.empty() && static_cast<unsigned char>(part.back()) >= 0x80) part.remove_suffix(1);
    std::string_view text = part;
    if (!is_valid_utf8(part)) {
      decoded = sanitize_utf8(part);
      text = decoded;
    }
    std::string summary = text_summary(text, kSummaryChars);
    if (whole) return keyword_category_of(rel_path, first_heading(text), summary);
    // A part settles both only with the heading found in (or the 100 lines
    // searched within) its complete lines, and the summary full.
    const std::string_view lines = text.substr(0, text.rfind('\n') + 1);
    std::string heading = first_heading(lines);
    const bool heading_settled = !heading.empty() || std::count(lines.begin(), lines.end(), '\n') >= 100;
    if (heading_settled && char_count(summary) == kSummaryChars)
      return keyword_category_of(rel_path, heading, summary);
  }
  return std::nullopt;  // not reached: the second round reads the whole head
}

BackgroundClassifier::BackgroundClassifier() : thread_([this] { run(); }) {}

BackgroundClassifier::~BackgroundClassifier() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundClassifier::add(DocEntry& entry, platform::UniqueFd fd, uint64_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.size() < kMaxQueued || failure_; });
  if (failure_) return;  // finish() reports it
  jobs_.push_back({&entry, std::move(fd), size});
  // The classifier sleeps until a batch is ready: waking it for every file
  // costs more than classifying one.
  const bool batch_ready = jobs_.size() == kBatch;
  lock.unlock();
  if (batch_ready) changed_.notify_all();
}

void BackgroundClassifier::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void BackgroundClassifier::run() {
  std::deque<Job> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return jobs_.size() >= kBatch || closing_; });
      if (jobs_.empty()) return;
      batch.swap(jobs_);
    }
    changed_.notify_all();
    try {
      for (Job& job : batch) job.entry->category = classify_open_document(job.fd.get(), job.size, job.entry->path);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      jobs_.clear();
      changed_.notify_all();
      return;
    }
    batch.clear();
  }
}

}  // namespace ondrix::docs_hub
