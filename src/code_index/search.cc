#include "code_index/search.h"

#include <algorithm>
#include <unordered_map>

#include "util/unicode_text.h"

namespace ondrix::code_index {

// The names and paths the searches read, copied into one buffer in visiting
// order. A scan then reads memory front to back instead of chasing map nodes
// and per-file vectors: over a million symbols that is several times faster.
struct SearchTable {
  struct Text {
    size_t offset = 0;
    uint32_t length = 0;
    bool ascii = true;
  };
  struct SymbolRow {
    Text name;
    uint32_t kind = 0;  // index into `kinds`
    const std::string* path;
    const Symbol* symbol;
  };
  struct FileRow {
    Text name;
    Text path;
    const std::string* key;
    const CodeFileEntry* entry;
  };

  std::string text;
  std::vector<std::string> kinds;  // the distinct kind words
  std::vector<SymbolRow> symbols;
  std::vector<FileRow> files;

  std::string_view view(const Text& t) const { return {text.data() + t.offset, t.length}; }
};

namespace {

constexpr int kDropped = -1;

SearchTable::Text add_text(SearchTable& table, std::string_view s) {
  SearchTable::Text t{table.text.size(), static_cast<uint32_t>(s.size()), is_ascii(s)};
  table.text.append(s);
  return t;
}

// Numbers the distinct kind words; a handful in practice, any number from a
// hand-edited cache.
class KindIds {
 public:
  explicit KindIds(std::vector<std::string>& kinds) : kinds_(kinds) {}
  uint32_t operator()(const std::string& kind) {
    for (size_t i = 0; i < kinds_.size() && i < 8; ++i)
      if (kinds_[i] == kind) return static_cast<uint32_t>(i);
    auto [it, added] = more_.try_emplace(kind, static_cast<uint32_t>(kinds_.size()));
    if (added) kinds_.push_back(kind);
    return it->second;
  }

 private:
  std::vector<std::string>& kinds_;
  std::unordered_map<std::string, uint32_t> more_;
};

std::shared_ptr<const SearchTable> build_table(const CodeIndex& index) {
  auto table = std::make_shared<SearchTable>();
  size_t bytes = 0, count = 0;
  for (const auto& [path, file] : index.symbols) {
    count += file.symbols.size();
    for (const auto& s : file.symbols) bytes += s.name.size();
  }
  for (const auto& [path, entry] : index.files) bytes += path.size() + entry.name.size();
  table->text.reserve(bytes);
  table->symbols.reserve(count);
  table->files.reserve(index.files.size());
  KindIds kind_id(table->kinds);
  for (const auto& [path, file] : index.symbols)
    for (const auto& s : file.symbols)
      table->symbols.push_back({add_text(*table, s.name), kind_id(s.kind), &path, &s});
  for (const auto& [path, entry] : index.files)
    table->files.push_back({add_text(*table, entry.name), add_text(*table, path), &path, &entry});
  return table;
}

const SearchTable& table_of(const CodeIndex& index) {
  if (!index.search_table) index.search_table = build_table(index);
  return *index.search_table;
}

bool is_ascii_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether an occurrence at byte `p` of the lower-cased name starts a word of
// the original name `n`.
bool at_word_boundary(std::string_view n, size_t p) {
  if (p == 0 || p - 1 >= n.size()) return false;
  const char before = n[p - 1];
  if (before == '_' || before == '$') return true;
  return is_ascii_lower_or_digit(before) && p < n.size() && is_ascii_upper(n[p]);
}

// The tier of name `n` (lower-cased: `l`) for the lower-cased query `q`.
int symbol_tier(std::string_view n, std::string_view l, std::string_view q) {
  if (l.starts_with(q)) return 0;
  size_t p = l.find(q);
  if (p == std::string_view::npos) return kDropped;
  do {
    if (at_word_boundary(n, p)) return 1;
    p = l.find(q, p + utf8_sequence_length(static_cast<unsigned char>(l[p])));
  } while (p != std::string_view::npos);
  return 2;
}

// The same tiers for an ASCII name, lower-casing on the fly: the loop every
// symbol goes through (performance-critical).
int ascii_symbol_tier(std::string_view n, std::string_view q) {
  const size_t m = q.size();
  if (n.size() < m) return kDropped;
  const char q0 = q[0];
  int tier = kDropped;
  for (size_t p = 0, last = n.size() - m; p <= last; ++p) {
    if (ascii_lower(n[p]) != q0) continue;
    size_t k = 1;
    while (k < m && ascii_lower(n[p + k]) == q[k]) ++k;
    if (k < m) continue;
    if (p == 0) return 0;
    if (at_word_boundary(n, p)) return 1;
    tier = 2;
  }
  return tier;
}

// Where the lower-cased ASCII `q` occurs in ASCII `hay` ignoring case, or npos.
size_t ascii_find_folded(std::string_view hay, std::string_view q) {
  const size_t m = q.size();
  if (hay.size() < m) return std::string_view::npos;
  for (size_t p = 0, last = hay.size() - m; p <= last; ++p) {
    size_t k = 0;
    while (k < m && ascii_lower(hay[p + k]) == q[k]) ++k;
    if (k == m) return p;
  }
  return std::string_view::npos;
}

std::string_view lowered(std::string_view s, std::string& scratch) {
  scratch.clear();
  append_lower_full(s, scratch);
  return scratch;
}

// The file-search tier of a name and path for the lower-cased query.
int file_tier(const SearchTable& table, const SearchTable::FileRow& row, std::string_view q, bool q_ascii,
              std::string& scratch) {
  constexpr auto npos = std::string_view::npos;
  const std::string_view name = table.view(row.name);
  const std::string_view path = table.view(row.path);
  if (q_ascii && row.name.ascii && row.path.ascii) {
    // The stem holds no ".", so only a query without one can begin it.
    if (q.find('.') == npos && ascii_find_folded(name.substr(0, q.size()), q) == 0) return 0;
    if (ascii_find_folded(name, q) != npos) return 1;
    if (ascii_find_folded(path, q) != npos) return 2;
    return kDropped;
  }
  const std::string_view l = lowered(name, scratch);
  if (l.substr(0, l.find('.')).starts_with(q)) return 0;
  if (l.find(q) != npos) return 1;
  if (lowered(path, scratch).find(q) != npos) return 2;
  return kDropped;
}

struct Ranked {
  int tier;
  size_t name_length;
  const std::string* path;
  size_t row;  // visiting order: keeps the sort stable
};

bool ranked_before(const Ranked& a, const Ranked& b) {
  if (a.tier != b.tier) return a.tier < b.tier;
  if (a.name_length != b.name_length) return a.name_length < b.name_length;
  if (a.path != b.path) {
    const int c = a.path->compare(*b.path);
    if (c != 0) return c < 0;
  }
  return a.row < b.row;
}

// Sorts `ranked` and keeps the first `limit`; only those need a full sort.
void keep_best(std::vector<Ranked>& ranked, size_t limit) {
  if (ranked.size() > limit) {
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(limit),
                      ranked.end(), ranked_before);
    ranked.resize(limit);
  } else {
    std::sort(ranked.begin(), ranked.end(), ranked_before);
  }
}

}  // namespace

std::vector<SymbolMatch> search_symbols(const CodeIndex& index, std::string_view query,
                                        const std::optional<std::vector<std::string>>& kinds,
                                        size_t limit) {
  const std::string q = lower_full(trim_unicode(query));
  if (q.empty() || limit == 0 || (kinds && kinds->empty())) return {};
  const SearchTable& table = table_of(index);
  std::vector<bool> kind_allowed(table.kinds.size(), !kinds);
  if (kinds)
    for (size_t i = 0; i < table.kinds.size(); ++i)
      kind_allowed[i] = std::find(kinds->begin(), kinds->end(), table.kinds[i]) != kinds->end();
  // An ASCII name lower-cases to ASCII, so a query with other characters
  // can only be found in names that have some too.
  const bool q_ascii = is_ascii(q);

  std::vector<Ranked> ranked;
  std::string scratch;
  for (size_t i = 0; i < table.symbols.size(); ++i) {
    const auto& row = table.symbols[i];
    if (!kind_allowed[row.kind]) continue;
    const std::string_view n = table.view(row.name);
    int tier;
    if (row.name.ascii)
      tier = q_ascii ? ascii_symbol_tier(n, q) : kDropped;
    else
      tier = symbol_tier(n, lowered(n, scratch), q);
    if (tier != kDropped) ranked.push_back({tier, n.size(), row.path, i});
  }
  keep_best(ranked, limit);
  std::vector<SymbolMatch> out;
  out.reserve(ranked.size());
  for (const auto& r : ranked) out.push_back({table.symbols[r.row].path, table.symbols[r.row].symbol});
  return out;
}

std::vector<FileMatch> search_files(const CodeIndex& index, std::string_view query, size_t limit) {
  const std::string q = lower_full(trim_unicode(query));
  if (q.empty() || limit == 0) return {};
  const SearchTable& table = table_of(index);
  const bool q_ascii = is_ascii(q);

  std::vector<Ranked> ranked;
  std::string scratch;
  for (size_t i = 0; i < table.files.size(); ++i) {
    const auto& row = table.files[i];
    const int tier = file_tier(table, row, q, q_ascii, scratch);
    if (tier != kDropped) ranked.push_back({tier, row.name.length, row.key, i});
  }
  keep_best(ranked, limit);
  std::vector<FileMatch> out;
  out.reserve(ranked.size());
  for (const auto& r : ranked) out.push_back({table.files[r.row].key, table.files[r.row].entry});
  return out;
}

}  // namespace ondrix::code_index
