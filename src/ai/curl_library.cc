/*
 * Opens libcurl at run time and fills a table of its function pointers, so callers reach curl only
 * through that table. The first call to load_curl does the work and its result, good or bad, is
 * kept in a static for later calls.
 */
#include "ai/curl_library.h"

#include <mutex>
#include <variant>

#include "platform/shared_library.h"

namespace ondrix::ai {
namespace {

struct Loaded {
  CurlLibrary api{};
  std::string error;  // empty when `api` is complete
};

// Keeps only the first missing name in `error`; later lookups still run but do not overwrite it.
template <typename F>
bool resolve(const platform::SharedLibrary& lib, const char* name, F& out, std::string& error) {
  out = reinterpret_cast<F>(lib.symbol(name));
  if (!out && error.empty()) error = std::string("libcurl 缺少函数 ") + name;
  return out != nullptr;
}

Loaded load() {
  Loaded l;
  auto opened = platform::SharedLibrary::open("libcurl.so.4");
  if (auto* why = std::get_if<std::string>(&opened)) {
    l.error = "无法加载 libcurl（" + *why + "）";
    return l;
  }
  const auto& lib = std::get<platform::SharedLibrary>(opened);
  auto& a = l.api;
  std::string& e = l.error;
  // Needed only during loading, so it stays a local and is not part of the table.
  decltype(&::curl_global_init) global_init = nullptr;
  resolve(lib, "curl_global_init", global_init, e);
  resolve(lib, "curl_easy_init", a.easy_init, e);
  resolve(lib, "curl_easy_cleanup", a.easy_cleanup, e);
  resolve(lib, "curl_easy_setopt", a.easy_setopt, e);
  resolve(lib, "curl_easy_getinfo", a.easy_getinfo, e);
  resolve(lib, "curl_easy_strerror", a.easy_strerror, e);
  resolve(lib, "curl_multi_init", a.multi_init, e);
  resolve(lib, "curl_multi_cleanup", a.multi_cleanup, e);
  resolve(lib, "curl_multi_add_handle", a.multi_add_handle, e);
  resolve(lib, "curl_multi_remove_handle", a.multi_remove_handle, e);
  resolve(lib, "curl_multi_perform", a.multi_perform, e);
  resolve(lib, "curl_multi_info_read", a.multi_info_read, e);
  resolve(lib, "curl_multi_poll", a.multi_poll, e);
  resolve(lib, "curl_slist_append", a.slist_append, e);
  resolve(lib, "curl_slist_free_all", a.slist_free_all, e);
  resolve(lib, "curl_url", a.url, e);
  resolve(lib, "curl_url_set", a.url_set, e);
  resolve(lib, "curl_url_cleanup", a.url_cleanup, e);
  resolve(lib, "curl_url_strerror", a.url_strerror, e);
  // The empty error proves that every symbol was found, so global_init is not null here. It must
  // succeed before any other curl function is used.
  if (e.empty() && global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) e = "libcurl 初始化失败";
  return l;
}

}  // namespace

const CurlLibrary* load_curl(std::string* error) {
  // A failure is remembered too: a process that could not load the library gets the same error on
  // each later call, without another attempt.
  static const Loaded loaded = load();  // once, even when several threads ask at once
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace ondrix::ai
