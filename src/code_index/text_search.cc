#include "code_index/text_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

#include "code_index/code_files.h"
#include "code_index/substring.h"
#include "util/unicode_text.h"
#include "platform/cpu_count.h"
#include "util/utf8.h"

namespace ondrix::code_index {
namespace {

constexpr size_t kMaxLineChars = 200;

// A text whose non-ASCII lines were lower-cased through ICU (and may have
// changed length), with what is needed to find each line in the original.
// ASCII lines keep their length, so between two ICU lines the offsets of
// both texts differ by a constant.
class LoweredText {
 public:
  void build(std::string_view text) {
    text_.clear();
    lines_.clear();
    text_.reserve(text.size() + text.size() / 8);
    size_t cur = 0;
    const size_t n = text.size();
    for (;;) {
      const size_t high = cur + first_non_ascii(text.data() + cur, n - cur);
      if (high == n) {
        append_ascii(text.substr(cur));
        return;
      }
      const void* nl_before = ::memrchr(text.data() + cur, '\n', high - cur);
      const size_t line_start = nl_before ? static_cast<const char*>(nl_before) - text.data() + 1 : cur;
      const void* nl_after = std::memchr(text.data() + high, '\n', n - high);
      const size_t line_end = nl_after ? static_cast<const char*>(nl_after) - text.data() : n;
      append_ascii(text.substr(cur, line_start - cur));
      size_t content_end = line_end;
      if (content_end > line_start && text[content_end - 1] == '\r') --content_end;
      IcuLine line{text_.size(), 0, line_start, line_end};
      append_lower_full(text.substr(line_start, content_end - line_start), text_);
      text_.append(text.substr(content_end, line_end - content_end));
      line.lowered_end = text_.size();
      lines_.push_back(line);
      cur = line_end;
    }
  }

  std::string_view text() const { return text_; }

  // The original offset of the line that starts at `lowered` in text().
  size_t original_line_start(size_t lowered) const {
    auto it = std::upper_bound(lines_.begin(), lines_.end(), lowered,
                               [](size_t v, const IcuLine& l) { return v < l.lowered_start; });
    if (it == lines_.begin()) return lowered;
    --it;
    if (it->lowered_start == lowered) return it->original_start;
    return it->original_end + (lowered - it->lowered_end);
  }

 private:
  struct IcuLine {
    size_t lowered_start, lowered_end;
    size_t original_start, original_end;
  };
  void append_ascii(std::string_view s) {
    const size_t at = text_.size();
    text_.resize(at + s.size());
    ascii_lower_copy(s.data(), s.size(), text_.data() + at);
  }
  std::string text_;
  std::vector<IcuLine> lines_;
};

struct Shared {
  const TextQuery& query;
  SubstringFinder exact;  // the query as it is (case-sensitive, or lower-cased)
  SubstringFinder folded; // the lower-cased query against ASCII text of any case
  std::atomic<size_t> hits{0};
  std::atomic<bool> stop{false};
};

class Worker {
 public:
  Worker(Shared& shared, std::vector<TextHit>& out) : shared_(shared), out_(out) {}

  // Searches one file; false once the shared hit limit was reached.
  bool search_file(const std::string& root, const std::string& rel, size_t max_bytes) {
    path_.assign(root);
    path_ += '/';
    path_ += rel;
    if (!buffer_.read_file(path_, max_bytes)) return true;
    std::string_view text = buffer_.view();
    size_t high = first_non_ascii(text.data(), text.size());
    if (high != text.size() && !is_valid_utf8(text.substr(high))) {
      sanitized_ = sanitize_utf8(text);
      text = sanitized_;
      high = first_non_ascii(text.data(), text.size());
    }
    const bool ascii = high == text.size();
    if (shared_.query.case_sensitive) return scan(rel, text, text, shared_.exact, nullptr);
    if (ascii) return scan(rel, text, text, shared_.folded, nullptr);
    lowered_.build(text);
    return scan(rel, text, lowered_.text(), shared_.exact, &lowered_);
  }

 private:
  // Finds the matching lines of `hay` (the text as searched) and records the
  // corresponding lines of `text` (as read).
  bool scan(const std::string& rel, std::string_view text, std::string_view hay,
            const SubstringFinder& finder, const LoweredText* lowered) {
    size_t pos = 0;
    size_t counted = 0;   // newlines are counted up to here
    size_t newlines = 0;  // ... and this many were found
    while (pos < hay.size()) {
      const size_t at = finder.find(hay, pos);
      if (at == SubstringFinder::npos) break;
      const void* nl_before = ::memrchr(hay.data() + pos, '\n', at - pos);
      const size_t start = nl_before ? static_cast<const char*>(nl_before) - hay.data() + 1 : pos;
      const void* nl_after = std::memchr(hay.data() + at, '\n', hay.size() - at);
      const size_t end = nl_after ? static_cast<const char*>(nl_after) - hay.data() : hay.size();
      newlines += count_newlines(hay.data() + counted, start - counted);
      counted = start;

      std::string_view line;
      if (lowered) {
        const size_t o = lowered->original_line_start(start);
        const void* o_nl = std::memchr(text.data() + o, '\n', text.size() - o);
        line = text.substr(o, (o_nl ? static_cast<const char*>(o_nl) - text.data() : text.size()) - o);
      } else {
        line = text.substr(start, end - start);
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      out_.push_back({rel, static_cast<uint32_t>(newlines + 1),
                      std::string(first_scalars(trim_unicode(line), kMaxLineChars))});
      if (shared_.hits.fetch_add(1) + 1 >= shared_.query.max_results) {
        shared_.stop = true;
        return false;
      }
      pos = end + 1;
    }
    return true;
  }

  Shared& shared_;
  std::vector<TextHit>& out_;
  ReadBuffer buffer_;
  std::string path_;
  std::string sanitized_;
  LoweredText lowered_;
};

}  // namespace

std::vector<TextHit> search_text(const std::string& root, const std::vector<std::string>& rel_paths,
                                 const TextQuery& query, const std::vector<uint64_t>& sizes) {
  if (rel_paths.empty() || query.text.empty()) return {};
  const std::string needle = query.case_sensitive ? query.text : lower_full(query.text);
  // A line never holds a line break, so such a query matches nothing.
  if (needle.find('\n') != std::string::npos) return {};
  const size_t max_results = query.max_results == 0 ? 500 : query.max_results;
  TextQuery effective = query;
  effective.max_results = max_results;
  Shared shared{effective, SubstringFinder(needle, false), SubstringFinder(needle, true)};

  const unsigned cpus = platform::logical_cpu_count();
  const size_t workers = std::min<size_t>(rel_paths.size(), cpus == 0 ? 4 : cpus);
  std::vector<std::vector<TextHit>> found(workers);
  // A worker's failure must not end the process: it stops all workers and
  // reaches the caller once every thread is joined.
  std::vector<std::exception_ptr> failures(workers);
  auto run = [&](size_t k) {
    try {
      Worker worker(shared, found[k]);
      for (size_t i = k; i < rel_paths.size(); i += workers) {
        if (shared.stop) return;
        // Within the size the index recorded: a file grown since is read no further.
        const uint64_t recorded = i < sizes.size() ? sizes[i] : kMaxSymbolFileSize;
        const auto max_bytes = static_cast<size_t>(std::min<uint64_t>(recorded, kMaxSymbolFileSize));
        if (!worker.search_file(root, rel_paths[i], max_bytes)) return;
      }
    } catch (...) {
      failures[k] = std::current_exception();
      shared.stop = true;
    }
  };
  std::vector<std::thread> threads;
  for (size_t k = 1; k < workers; ++k) threads.emplace_back(run, k);
  run(0);
  for (auto& t : threads) t.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);

  std::vector<TextHit> hits;
  for (auto& list : found) std::move(list.begin(), list.end(), std::back_inserter(hits));
  std::sort(hits.begin(), hits.end(), [](const TextHit& a, const TextHit& b) {
    return a.path != b.path ? a.path < b.path : a.line_no < b.line_no;
  });
  if (hits.size() > max_results) hits.resize(max_results);
  return hits;
}

}  // namespace ondrix::code_index
