/*
 * Answers the code search commands: each handler reads its arguments, queries the code index of
 * the open workspace and returns a JSON array. The symbol, file-symbol and file-name handlers do
 * their whole lookup inside with_index, so the index cannot change while hits are turned into
 * JSON. The text search instead copies what it needs under the lock and does its slow reading
 * afterwards. Once a handler reaches the vault, a missing session ends in CommandError with
 * kWorkspaceNotOpen.
 */
#include "code_index/code_commands.h"

#include "app/command_error.h"
#include "code_index/search.h"
#include "code_index/text_search.h"
#include "util/unicode_text.h"

namespace ondrix::code_index {
namespace {

constexpr uint64_t kDefaultLimit = 50;
constexpr uint64_t kDefaultMaxResults = 500;

// An absent value becomes JSON null, so the "container" key is present in each symbol object.
Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json symbol_json(const Symbol& s) {
  return Json{{"kind", s.kind}, {"name", s.name}, {"line", s.line}, {"container", optional_text(s.container)}};
}

// Runs `fn` on the open workspace's index under the vault lock.
template <class F>
Json with_index(AppContext& app, F&& fn) {
  return app.state.vault.with([&](std::optional<VaultSession>& v) -> Json {
    if (!v) throw CommandError(kWorkspaceNotOpen);
    // `fn` gets a reference that is good only while the lock is held, so it must return finished
    // Json and keep no pointer into the index.
    return fn(v->code);
  });
}

// Only a missing limit becomes 50; an explicit 0 is passed on as 0, unlike maxResults below.
size_t limit_arg(const Args& args) {
  return static_cast<size_t>(args.opt_uint("limit").value_or(kDefaultLimit));
}

}  // namespace

Json code_symbol_search_command(AppContext& app, const Args& args) {
  const auto query = args.str("query");
  const auto kinds = args.opt_strs("kinds");
  const size_t limit = limit_arg(args);
  return with_index(app, [&](const CodeIndex& index) {
    Json out = Json::array();
    for (const auto& m : search_symbols(index, query, kinds, limit)) {
      Json hit = symbol_json(*m.symbol);
      hit["path"] = *m.path;
      out.push_back(std::move(hit));
    }
    return out;
  });
}

Json code_file_symbols_command(AppContext& app, const Args& args) {
  const auto path = args.str("path");
  return with_index(app, [&](const CodeIndex& index) {
    Json out = Json::array();
    // An unknown path and a file indexed without symbols both give an empty array, not an error.
    if (auto it = index.symbols.find(path); it != index.symbols.end())
      for (const auto& s : it->second.symbols) out.push_back(symbol_json(s));
    return out;
  });
}

Json code_file_search_command(AppContext& app, const Args& args) {
  const auto query = args.str("query");
  const size_t limit = limit_arg(args);
  return with_index(app, [&](const CodeIndex& index) {
    Json out = Json::array();
    for (const auto& m : search_files(index, query, limit))
      out.push_back(Json{{"path", *m.path}, {"name", m.entry->name}});
    return out;
  });
}

Json code_text_search_command(AppContext& app, const Args& args) {
  TextQuery query;
  query.text = std::string(trim_unicode(args.str("query")));
  if (query.text.empty()) return Json::array();
  query.case_sensitive = args.opt_bool("caseSensitive").value_or(false);
  const uint64_t max = args.opt_uint("maxResults").value_or(0);
  // Missing and 0 both mean 500 here, while 20 stays 20.
  query.max_results = max == 0 ? kDefaultMaxResults : static_cast<size_t>(max);

  // Only the root and the file list are copied under the lock; the files are
  // read without it so the watcher can go on updating the index.
  std::string root;
  std::vector<std::string> paths;
  // Parallel to `paths`: sizes[i] belongs to paths[i], so both must be filled under the same
  // condition.
  std::vector<uint64_t> sizes;
  app.state.vault.with([&](std::optional<VaultSession>& v) {
    if (!v) throw CommandError(kWorkspaceNotOpen);
    root = v->root;
    paths.reserve(v->code.files.size());
    sizes.reserve(v->code.files.size());
    for (const auto& [path, entry] : v->code.files)
      if (entry.size <= kMaxSymbolFileSize) {
        paths.push_back(path);
        sizes.push_back(entry.size);
      }
  });
  std::vector<TextHit> hits;
  try {
    hits = search_text(root, paths, query, sizes);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come before the general one to
    // keep its own error code.
    throw CommandError(kOutOfMemory);
  } catch (const std::exception& e) {
    throw CommandError(std::string("搜索失败：") + e.what());
  }
  Json out = Json::array();
  for (auto& hit : hits)
    out.push_back(Json{{"path", std::move(hit.path)}, {"line_no", hit.line_no}, {"text", std::move(hit.text)}});
  return out;
}

}  // namespace ondrix::code_index
