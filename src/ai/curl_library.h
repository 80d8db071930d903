#pragma once
// libcurl, loaded when the first request is sent: it and the libraries it
// needs (TLS, HTTP/2, Kerberos, LDAP…) are most of what a start-up would
// otherwise map, and only AI requests use it.
#include <curl/curl.h>

#include <string>

namespace ondrix::ai {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_strerror) url_strerror;
};

// The library, loaded and initialised once for the process; nullptr when it
// cannot be loaded, with the reason in `error`.
const CurlLibrary* load_curl(std::string* error = nullptr);

}  // namespace ondrix::ai
