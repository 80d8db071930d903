/*
 * Lists the visible sub-folders of an absolute path and wraps the result or the error message as
 * uncached JSON. The listing reports failure by throwing, and the request handler turns that into
 * a reply with status 200 and ok set to false.
 */
#include "app/serve/folder_browse.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "util/json.h"

namespace ondrix::serve {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxFolders = 2000;

fs::path home_folder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

HttpResponse reply(Json body) {
  HttpResponse r = HttpResponse::json(200, dump_compact(body));
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace

FolderListing list_folders(const std::string& path) {
  fs::path folder = path.empty() ? home_folder() : fs::path(path);
  if (!folder.is_absolute()) throw std::runtime_error("需要绝对路径：" + path);
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) throw std::runtime_error("读取目录失败：" + ec.message());
  FolderListing out;
  out.path = folder.lexically_normal().string();
  // Normalizing "/a/b/../c/" leaves "/a/c/", which becomes "/a/c"; the size check keeps the root
  // "/" whole.
  if (out.path.size() > 1 && out.path.back() == '/') out.path.pop_back();
  // The cap counts names that were kept, so files and hidden folders do not use it up. A read
  // error midway ends the loop with the names gathered so far.
  for (const fs::directory_iterator end; it != end && out.folders.size() < kMaxFolders; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // Follows symbolic links, so a link to a folder is listed while a broken one is skipped.
    if (!it->is_directory(type_ec) || type_ec) continue;
    std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    out.folders.push_back(std::move(name));
  }
  std::sort(out.folders.begin(), out.folders.end());
  return out;
}

HttpResponse folder_listing(const HttpRequest& request) {
  if (request.method != "GET") return HttpResponse::text(405, "use GET\n");
  try {
    const auto listing = list_folders(std::string(request.query_value("path").value_or("")));
    Json result = Json::object();
    result["path"] = listing.path;
    result["folders"] = listing.folders;
    return reply({{"ok", true}, {"result", std::move(result)}});
  } catch (const std::exception& e) {
    return reply({{"ok", false}, {"error", e.what()}});
  }
}

}  // namespace ondrix::serve
