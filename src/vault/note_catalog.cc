#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vault/note_index.h"
#include "vault/note_queries.h"
#include "util/unicode_text.h"

namespace ondrix::vault {
namespace {

using Entry = NoteMap::value_type;  // stable in memory while the record stays

uint64_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

struct AsIs {
  size_t operator()(uint64_t h) const { return static_cast<size_t>(h); }
};

// A multiset of (hash, note) pairs: the notes filed under the hash of some
// lower-cased text. Built in bulk as one sorted array (compact, and quick to
// build for a whole vault); single changes afterwards go to two small side
// tables, folded into the array once they grow.
class HashIndex {
 public:
  using Pair = std::pair<uint64_t, const Entry*>;

  void build(std::vector<Pair> pairs) {
    std::sort(pairs.begin(), pairs.end());
    base_ = std::move(pairs);
    added_.clear();
    removed_.clear();
    changes_ = 0;
  }

  void insert(uint64_t h, const Entry* e) {
    if (!removed_.empty() && removed_.erase(Pair{h, e}) > 0) return;  // back in the array
    added_[h].push_back(e);
    changed();
  }

  void erase(uint64_t h, const Entry* e) {
    if (auto it = added_.find(h); it != added_.end()) {
      auto& v = it->second;
      if (auto pos = std::find(v.begin(), v.end(), e); pos != v.end()) {
        *pos = v.back();
        v.pop_back();
        if (v.empty()) added_.erase(it);
        return;
      }
    }
    if (std::binary_search(base_.begin(), base_.end(), Pair{h, e})) {
      removed_.insert(Pair{h, e});
      changed();
    }
  }

  // The notes filed under `h`, in no particular order.
  std::vector<const Entry*> find(uint64_t h) const {
    std::vector<const Entry*> out;
    auto lo = std::lower_bound(base_.begin(), base_.end(), Pair{h, nullptr});
    for (auto it = lo; it != base_.end() && it->first == h; ++it)
      if (removed_.empty() || !removed_.contains(*it)) out.push_back(it->second);
    if (auto it = added_.find(h); it != added_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
  }

 private:
  struct PairHash {
    size_t operator()(const Pair& p) const {
      return static_cast<size_t>(p.first ^ (reinterpret_cast<uintptr_t>(p.second) * 0x9E3779B97F4A7C15ull));
    }
  };

  void changed() {
    if (++changes_ > 4096 && changes_ > base_.size() / 8) fold();
  }
  void fold() {
    std::vector<Pair> all;
    all.reserve(base_.size() + changes_);
    for (const auto& p : base_)
      if (!removed_.contains(p)) all.push_back(p);
    for (const auto& [h, entries] : added_)
      for (const Entry* e : entries) all.emplace_back(h, e);
    build(std::move(all));
  }

  std::vector<Pair> base_;  // sorted
  std::unordered_map<uint64_t, std::vector<const Entry*>, AsIs> added_;
  std::unordered_set<Pair, PairHash> removed_;
  size_t changes_ = 0;
};

constexpr std::string_view kMd = ".md";

// Distinct values of `hashes` (in place).
void unique_values(std::vector<uint64_t>& hashes) {
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

}  // namespace

// Maps from the hash of a lower-cased text to the notes that have it. A hash
// only narrows the search: every candidate is checked against the text, so
// a collision costs a comparison, never a wrong answer.
struct NoteCatalog::Lookups {
  HashIndex by_path;   // lower-cased path
  HashIndex by_title;  // lower-cased title
  HashIndex by_alias;  // lower-cased alias (each note once)
  HashIndex by_link;   // link_key of a link target (each linking note once)

  // Scratch space reused by every change (changes run one at a time).
  std::string text;
  std::vector<uint64_t> hashes;

  uint64_t lower_hash(std::string_view s) {
    text.clear();
    append_lower_full(s, text);
    return hash_of(text);
  }
  // The distinct hashes of the lower-cased aliases, in `hashes`.
  void alias_hashes(const NoteIndex& n) {
    hashes.clear();
    for (const auto& a : n.aliases) hashes.push_back(lower_hash(a));
    unique_values(hashes);
  }
  // The distinct hashes of the link keys, in `hashes`.
  void link_hashes(const NoteIndex& n) {
    hashes.clear();
    for (const auto& l : n.links) {
      if (l.target.empty()) continue;
      append_link_key(l.target, text);
      if (!text.empty()) hashes.push_back(hash_of(text));
    }
    unique_values(hashes);
  }

  // Files every note of `notes` at once.
  void build(const NoteMap& notes) {
    std::vector<HashIndex::Pair> paths, titles, aliases, links;
    paths.reserve(notes.size());
    titles.reserve(notes.size());
    links.reserve(notes.size() * 4);
    for (const auto& entry : notes) {
      paths.emplace_back(lower_hash(entry.first), &entry);
      titles.emplace_back(lower_hash(entry.second.title), &entry);
      alias_hashes(entry.second);
      for (uint64_t h : hashes) aliases.emplace_back(h, &entry);
      link_hashes(entry.second);
      for (uint64_t h : hashes) links.emplace_back(h, &entry);
    }
    by_path.build(std::move(paths));
    by_title.build(std::move(titles));
    by_alias.build(std::move(aliases));
    by_link.build(std::move(links));
  }

  void add(const Entry* e) {
    by_path.insert(lower_hash(e->first), e);
    by_title.insert(lower_hash(e->second.title), e);
    alias_hashes(e->second);
    for (uint64_t h : hashes) by_alias.insert(h, e);
    link_hashes(e->second);
    for (uint64_t h : hashes) by_link.insert(h, e);
  }
  void remove(const Entry* e) {
    by_path.erase(lower_hash(e->first), e);
    by_title.erase(lower_hash(e->second.title), e);
    alias_hashes(e->second);
    for (uint64_t h : hashes) by_alias.erase(h, e);
    link_hashes(e->second);
    for (uint64_t h : hashes) by_link.erase(h, e);
  }

  static std::vector<const Entry*> find(const HashIndex& index, std::string_view key) {
    return index.find(hash_of(key));
  }
};

NoteCatalog::NoteCatalog() { changed(); }
NoteCatalog::NoteCatalog(NoteMap notes) : notes_(std::move(notes)) { changed(); }
// Map nodes move with the map, so moved lookups still point at the records.
namespace {
std::atomic<uint64_t> last_generation{0};
}  // namespace

NoteCatalog::NoteCatalog(NoteCatalog&& other) noexcept = default;
NoteCatalog& NoteCatalog::operator=(NoteCatalog&& other) noexcept = default;
NoteCatalog::NoteCatalog(const NoteCatalog& other) : notes_(other.notes_), cache_stamp_(other.cache_stamp_) {
  generation_ = ++last_generation;
}
NoteCatalog& NoteCatalog::operator=(const NoteCatalog& other) {
  if (this != &other) {
    *this = NoteMap(other.notes_);
    cache_stamp_ = other.cache_stamp_;
  }
  return *this;
}
NoteCatalog::~NoteCatalog() = default;

void NoteCatalog::changed() {
  cache_stamp_.reset();
  generation_ = ++last_generation;
}

NoteCatalog& NoteCatalog::operator=(NoteMap notes) {
  lookups_.reset();
  changed();
  notes_ = std::move(notes);
  return *this;
}

NoteMap NoteCatalog::take_notes() {
  lookups_.reset();
  changed();
  NoteMap out = std::move(notes_);
  notes_.clear();
  return out;
}

const NoteCatalog::Lookups& NoteCatalog::lookups() const {
  if (!lookups_) {
    lookups_ = std::make_unique<Lookups>();
    lookups_->build(notes_);
  }
  return *lookups_;
}

void NoteCatalog::insert_or_assign(const std::string& path, NoteIndex note) {
  changed();
  auto it = notes_.find(path);
  if (it == notes_.end()) {
    it = notes_.emplace(path, std::move(note)).first;
  } else {
    if (lookups_) lookups_->remove(&*it);
    it->second = std::move(note);
  }
  if (lookups_) lookups_->add(&*it);
}

size_t NoteCatalog::erase(const std::string& path) {
  auto it = notes_.find(path);
  if (it == notes_.end()) return 0;
  changed();
  if (lookups_) lookups_->remove(&*it);
  notes_.erase(it);
  return 1;
}

// --- queries ------------------------------------------------------------------

void append_link_key(std::string_view target, std::string& out) {
  out.clear();
  // Lower-casing neither makes nor changes a backslash, so it may come first.
  append_lower_full(trim_unicode(target), out);
  std::replace(out.begin(), out.end(), '\\', '/');
}

std::string link_key(std::string_view target) {
  std::string key;
  append_link_key(target, key);
  return key;
}

namespace {

// The first entry in path order among those accepted, and how many there are.
template <class Accept>
std::pair<const Entry*, size_t> first_of(const std::vector<const Entry*>& candidates, Accept&& accept) {
  const Entry* best = nullptr;
  size_t count = 0;
  for (const Entry* e : candidates) {
    if (!accept(*e)) continue;
    ++count;
    if (!best || e->first < best->first) best = e;
  }
  return {best, count};
}

// Resolution of a target already in link_key form (`l`).
std::optional<ResolvedLink> resolve_key(const NoteCatalog& notes, const std::string& l) {
  if (l.empty()) return std::nullopt;
  const auto& lk = notes.lookups();
  if (l.find('/') != std::string::npos) {
    const std::string with_md = l + std::string(kMd);
    auto is_path = [&](const Entry& e) {
      std::string lp = lower_full(e.first);
      return lp == l || lp == with_md;
    };
    auto [a, na] = first_of(NoteCatalog::Lookups::find(lk.by_path, l), is_path);
    auto [b, nb] = first_of(NoteCatalog::Lookups::find(lk.by_path, with_md), is_path);
    const Entry* best = !a ? b : !b ? a : (a->first < b->first ? a : b);
    if (best) return ResolvedLink{best->first, false};
  }
  std::string_view k = l;
  if (k.ends_with(kMd)) k.remove_suffix(kMd.size());
  auto [by_title, titles] = first_of(NoteCatalog::Lookups::find(lk.by_title, k),
                                     [&](const Entry& e) { return lower_full(e.second.title) == k; });
  if (by_title) return ResolvedLink{by_title->first, titles > 1};
  auto [by_alias, aliased] = first_of(NoteCatalog::Lookups::find(lk.by_alias, l), [&](const Entry& e) {
    return std::any_of(e.second.aliases.begin(), e.second.aliases.end(),
                       [&](const std::string& a) { return lower_full(a) == l; });
  });
  if (by_alias) return ResolvedLink{by_alias->first, aliased > 1};
  return std::nullopt;
}

}  // namespace

std::optional<ResolvedLink> resolve_target(const NoteCatalog& notes, std::string_view target) {
  return resolve_key(notes, link_key(target));
}

std::vector<BacklinkRef> find_backlinks(const NoteCatalog& notes, const std::string& path) {
  std::vector<BacklinkRef> out;
  auto target = notes.find(path);
  if (target == notes.end()) return out;  // only indexed notes can be resolved to

  // The link keys that could resolve to `path`: its path, its title and its
  // aliases, each with and without ".md". Those that really do are kept.
  std::vector<std::string> candidates;
  const std::string lp = lower_full(path);
  const std::string lt = lower_full(target->second.title);
  candidates.push_back(lp);
  if (std::string_view(lp).ends_with(kMd)) candidates.push_back(lp.substr(0, lp.size() - kMd.size()));
  candidates.push_back(lt);
  candidates.push_back(lt + std::string(kMd));
  for (const auto& a : target->second.aliases) candidates.push_back(lower_full(a));
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::set<std::string, std::less<>> keys;
  std::vector<const Entry*> sources;
  for (const auto& c : candidates) {
    auto r = resolve_key(notes, c);
    if (!r || r->path != path) continue;
    keys.insert(c);
    for (const Entry* e : NoteCatalog::Lookups::find(notes.lookups().by_link, c))
      if (e->first != path) sources.push_back(e);
  }
  std::sort(sources.begin(), sources.end(), [](const Entry* a, const Entry* b) { return a->first < b->first; });
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());

  std::string key;
  for (const Entry* e : sources)
    for (const auto& link : e->second.links) {
      if (link.target.empty()) continue;
      append_link_key(link.target, key);
      if (keys.contains(key)) out.push_back(BacklinkRef{&e->second, &link});
    }
  return out;
}

std::vector<const NoteIndex*> notes_linking_with(const NoteCatalog& notes, const std::vector<std::string>& keys) {
  std::vector<const Entry*> sources;
  for (const auto& k : keys)
    for (const Entry* e : NoteCatalog::Lookups::find(notes.lookups().by_link, k)) sources.push_back(e);
  std::sort(sources.begin(), sources.end(), [](const Entry* a, const Entry* b) { return a->first < b->first; });
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  // A hash only narrows the search: keep the notes that really have such a link.
  std::vector<const NoteIndex*> out;
  std::string key;
  for (const Entry* e : sources)
    for (const auto& link : e->second.links) {
      append_link_key(link.target, key);
      if (!key.empty() && std::find(keys.begin(), keys.end(), key) != keys.end()) {
        out.push_back(&e->second);
        break;
      }
    }
  return out;
}

std::vector<TagCount> count_tags(const NoteMap& notes) {
  std::map<std::string, uint64_t, std::less<>> counts;
  std::vector<std::string> prefixes;
  for (const auto& [path, note] : notes) {
    prefixes.clear();
    for (const auto& tag : note.tags) {
      std::string prefix;
      size_t start = 0;
      while (true) {
        size_t slash = tag.find('/', start);
        if (!prefix.empty()) prefix += '/';
        prefix.append(tag, start, slash == std::string::npos ? std::string::npos : slash - start);
        prefixes.push_back(prefix);
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    }
    std::sort(prefixes.begin(), prefixes.end());
    prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
    for (const auto& p : prefixes) ++counts[p];
  }
  std::vector<TagCount> out;
  out.reserve(counts.size());
  for (auto& [tag, count] : counts) out.push_back(TagCount{tag, count});
  return out;
}

std::vector<const NoteIndex*> notes_with_tag(const NoteMap& notes, std::string_view tag) {
  const std::string q = lower_full(trim_unicode(tag));
  std::vector<const NoteIndex*> out;
  std::string low;
  for (const auto& [path, note] : notes) {
    for (const auto& t : note.tags) {
      low.clear();
      append_lower_full(t, low);
      if (low.starts_with(q)) {
        out.push_back(&note);
        break;
      }
    }
  }
  return out;
}

}  // namespace ondrix::vault
