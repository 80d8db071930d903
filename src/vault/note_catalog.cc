#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "vault/note_index.h"
#include "vault/note_queries.h"
#include "vault/note_text.h"

namespace ondrix::vault {
namespace {

using Entry = NoteMap::value_type;  // stable in memory while the record stays

uint64_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

struct AsIs {
  size_t operator()(uint64_t h) const { return static_cast<size_t>(h); }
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
  using Map = std::unordered_map<uint64_t, std::vector<const Entry*>, AsIs>;
  Map by_path;   // lower-cased path
  Map by_title;  // lower-cased title
  Map by_alias;  // lower-cased alias (each note once)
  Map by_link;   // link_key of a link target (each linking note once)

  static std::vector<uint64_t> alias_hashes(const NoteIndex& n) {
    std::vector<uint64_t> out;
    for (const auto& a : n.aliases) out.push_back(hash_of(lower(a)));
    unique_values(out);
    return out;
  }
  static std::vector<uint64_t> link_hashes(const NoteIndex& n) {
    std::vector<uint64_t> out;
    for (const auto& l : n.links) {
      if (l.target.empty()) continue;
      std::string key = link_key(l.target);
      if (!key.empty()) out.push_back(hash_of(key));
    }
    unique_values(out);
    return out;
  }

  static void put(Map& map, uint64_t h, const Entry* e) { map[h].push_back(e); }
  static void take(Map& map, uint64_t h, const Entry* e) {
    auto it = map.find(h);
    if (it == map.end()) return;
    auto& v = it->second;
    auto pos = std::find(v.begin(), v.end(), e);
    if (pos != v.end()) {
      *pos = v.back();
      v.pop_back();
    }
    if (v.empty()) map.erase(it);
  }

  void add(const Entry* e) {
    put(by_path, hash_of(lower(e->first)), e);
    put(by_title, hash_of(lower(e->second.title)), e);
    for (uint64_t h : alias_hashes(e->second)) put(by_alias, h, e);
    for (uint64_t h : link_hashes(e->second)) put(by_link, h, e);
  }
  void remove(const Entry* e) {
    take(by_path, hash_of(lower(e->first)), e);
    take(by_title, hash_of(lower(e->second.title)), e);
    for (uint64_t h : alias_hashes(e->second)) take(by_alias, h, e);
    for (uint64_t h : link_hashes(e->second)) take(by_link, h, e);
  }

  static const std::vector<const Entry*>& find(const Map& map, std::string_view key) {
    static const std::vector<const Entry*> none;
    auto it = map.find(hash_of(key));
    return it == map.end() ? none : it->second;
  }
};

NoteCatalog::NoteCatalog() : lookups_(std::make_unique<Lookups>()) {}
NoteCatalog::NoteCatalog(NoteMap notes) : notes_(std::move(notes)), lookups_(std::make_unique<Lookups>()) {
  index_all();
}
NoteCatalog::NoteCatalog(NoteCatalog&& other) noexcept
    : notes_(std::move(other.notes_)), lookups_(std::move(other.lookups_)) {
  // Map nodes move with the map, so the lookups' pointers stay valid.
  other.lookups_ = std::make_unique<Lookups>();
  other.notes_.clear();
}
NoteCatalog& NoteCatalog::operator=(NoteCatalog&& other) noexcept {
  if (this != &other) {
    notes_ = std::move(other.notes_);
    lookups_ = std::move(other.lookups_);
    other.lookups_ = std::make_unique<Lookups>();
    other.notes_.clear();
  }
  return *this;
}
NoteCatalog::NoteCatalog(const NoteCatalog& other) : NoteCatalog(other.notes_) {}
NoteCatalog& NoteCatalog::operator=(const NoteCatalog& other) {
  if (this != &other) *this = NoteMap(other.notes_);
  return *this;
}
NoteCatalog::~NoteCatalog() = default;

NoteCatalog& NoteCatalog::operator=(NoteMap notes) {
  notes_ = std::move(notes);
  index_all();
  return *this;
}

void NoteCatalog::index_all() {
  lookups_ = std::make_unique<Lookups>();
  lookups_->by_path.reserve(notes_.size());
  lookups_->by_title.reserve(notes_.size());
  lookups_->by_link.reserve(notes_.size());
  for (const auto& entry : notes_) lookups_->add(&entry);
}

void NoteCatalog::insert_or_assign(const std::string& path, NoteIndex note) {
  auto it = notes_.find(path);
  if (it == notes_.end()) {
    it = notes_.emplace(path, std::move(note)).first;
  } else {
    lookups_->remove(&*it);
    it->second = std::move(note);
  }
  lookups_->add(&*it);
}

size_t NoteCatalog::erase(const std::string& path) {
  auto it = notes_.find(path);
  if (it == notes_.end()) return 0;
  lookups_->remove(&*it);
  notes_.erase(it);
  return 1;
}

// --- queries ------------------------------------------------------------------

std::string link_key(std::string_view target) {
  std::string text(trim(target));
  std::replace(text.begin(), text.end(), '\\', '/');
  return lower(text);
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
      std::string lp = lower(e.first);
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
                                     [&](const Entry& e) { return lower(e.second.title) == k; });
  if (by_title) return ResolvedLink{by_title->first, titles > 1};
  auto [by_alias, aliased] = first_of(NoteCatalog::Lookups::find(lk.by_alias, l), [&](const Entry& e) {
    return std::any_of(e.second.aliases.begin(), e.second.aliases.end(),
                       [&](const std::string& a) { return lower(a) == l; });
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
  const std::string lp = lower(path);
  const std::string lt = lower(target->second.title);
  candidates.push_back(lp);
  if (std::string_view(lp).ends_with(kMd)) candidates.push_back(lp.substr(0, lp.size() - kMd.size()));
  candidates.push_back(lt);
  candidates.push_back(lt + std::string(kMd));
  for (const auto& a : target->second.aliases) candidates.push_back(lower(a));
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

  for (const Entry* e : sources)
    for (const auto& link : e->second.links)
      if (!link.target.empty() && keys.contains(link_key(link.target)))
        out.push_back(BacklinkRef{&e->second, &link});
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
  const std::string q = lower(trim(tag));
  std::vector<const NoteIndex*> out;
  std::string low;
  for (const auto& [path, note] : notes) {
    for (const auto& t : note.tags) {
      low.clear();
      append_lower(t, low);
      if (low.starts_with(q)) {
        out.push_back(&note);
        break;
      }
    }
  }
  return out;
}

}  // namespace ondrix::vault
