/*
 * Runs one POST on a curl multi handle that lives only for the call. http_post checks the URL and
 * headers, sets up the easy handle, then alternates between letting curl work and waiting briefly.
 * Curl calls on_header and on_body from inside that loop; they pass data to the sink and record
 * progress in a Transfer on the stack. After the loop that record decides how a curl error is
 * classified.
 */
#include "ai/http_client.h"

#include <memory>

#include "ai/curl_library.h"

namespace ondrix::ai {
namespace {

// Header values may hold visible characters, spaces, tabs and bytes above
// 0x7f; anything else (CR, LF, other controls) could split the header.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// Rejects the empty name, spaces, controls, non-ASCII bytes and the colon, which would end the
// name early.
bool valid_header_name(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  return true;
}

// State shared between http_post and the two callbacks. It needs no lock, since curl calls them on
// the thread that runs the loop.
struct Transfer {
  const HttpSink* sink;
  CURL* easy;
  long status = 0;
  bool head_done = false;
  bool stopped_by_sink = false;
};

// Curl delivers one header line per call, and the blank line marks the end of a head. For a 100
// followed by a 200, the first blank line is ignored and the second sets the status.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    load_curl()->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {  // informational heads (1xx) are not the answer
      t->status = code;
      t->head_done = true;
      if (t->sink->on_head) t->sink->on_head(code);
    }
  }
  // Returning any other number would make curl abort the transfer.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->sink->on_body && !t->sink->on_body(std::string_view(data, n))) {
    // Curl will report a write error for this stop; the flag lets http_post tell it from a real
    // failure.
    t->stopped_by_sink = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// The deleters may use load_curl() unchecked: a handle exists only after the library was loaded,
// and the result does not change.
struct EasyDeleter {
  void operator()(CURL* c) const { load_curl()->easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { load_curl()->multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { load_curl()->slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { load_curl()->url_cleanup(u); }
};

HttpOutcome failed(HttpFailure kind, std::string text) {
  HttpOutcome o;
  o.failure = kind;
  o.error = std::move(text);
  return o;
}

}  // namespace

HttpOutcome http_post(const HttpPost& request, const HttpSink& sink,
                      const std::atomic<bool>* cancel) {
  std::string load_error;
  const CurlLibrary* curl = load_curl(&load_error);
  if (!curl) return failed(HttpFailure::client, load_error);
  // A URL without a scheme is refused rather than guessed.
  std::unique_ptr<CURLU, UrlDeleter> url(curl->url());
  if (!url) return failed(HttpFailure::client, "无法初始化 libcurl");
  if (CURLUcode uc = curl->url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); uc != CURLUE_OK)
    return failed(HttpFailure::send, std::string("无效的 URL（") + request.url + "）：" + curl->url_strerror(uc));

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    // Append returns the list's head, or null with the old list untouched. Ownership is therefore
    // given up only after success; otherwise the old list would leak.
    curl_slist* next = curl->slist_append(headers.get(), line.c_str());
    if (next) {
      headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  // The empty "Expect:" removes the header curl may add for larger bodies, which would make it
  // wait for a 100 Continue before sending them.
  bool ok = add_header("Content-Type: application/json") && add_header("Expect:");
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name) || !valid_header_value(value))
      return failed(HttpFailure::send, "请求头 " + name + " 的值含有换行或其他控制字符");
    ok = ok && add_header(name + ": " + value);
  }
  if (!ok) return failed(HttpFailure::client, "内存不足");

  // Declared after everything the handles point at, so they are cleaned up first.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<CURL, EasyDeleter> easy(curl->easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl->multi_init());
  if (!easy || !multi) return failed(HttpFailure::client, "无法初始化 libcurl");

  Transfer transfer{&sink, easy.get()};
  CURL* e = easy.get();
  curl->easy_setopt(e, CURLOPT_CURLU, url.get());
  curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy's CONNECT answer is not the provider's head.
  curl->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Keeps curl from using signals for timeouts, which is required when several threads make
  // requests.
  curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(e, CURLOPT_POST, 1L);
  // Curl keeps this pointer without copying, so request.body must stay unchanged until the
  // transfer ends. The explicit size below means the body need not end at a zero byte.
  curl->easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl->easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl->easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl->easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);

  if (curl->multi_add_handle(multi.get(), e) != CURLM_OK)
    return failed(HttpFailure::client, "无法初始化 libcurl");

  // Drive the transfer in slices so a cancel is seen promptly even while the
  // server is silent.
  CURLcode result = CURLE_OK;
  bool finished = false;
  bool cancelled = false;
  while (!finished) {
    int running = 0;
    if (CURLMcode mc = curl->multi_perform(multi.get(), &running); mc != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    // The result of a transfer is available only from this queue; multi_perform itself reports
    // just the state of the multi handle.
    while (CURLMsg* msg = curl->multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        finished = true;
      }
    }
    // Tested before the cancel flag, so an answer that is already complete is not turned into a
    // cancellation.
    if (finished || running == 0) break;
    if (cancel && cancel->load()) {
      cancelled = true;
      break;
    }
    // Wakes on socket activity or after 100 ms at most, which bounds how late a cancel is noticed.
    curl->multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    if (cancel && cancel->load()) {
      cancelled = true;
      break;
    }
  }
  // The easy handle must leave the multi handle before either is cleaned up; the multi handle,
  // declared last, is destroyed first.
  curl->multi_remove_handle(multi.get(), e);

  HttpOutcome outcome;
  outcome.status = transfer.status;
  if (cancelled) {
    outcome.failure = HttpFailure::cancelled;
    return outcome;
  }
  if (result == CURLE_OK || transfer.stopped_by_sink) return outcome;
  // The buffer holds the more specific text but can stay empty, in which case the general text for
  // the code is used.
  std::string text = error_buffer[0] ? error_buffer : curl->easy_strerror(result);
  // The same timeout is a send failure before the head has arrived and a read failure after it.
  outcome.failure = transfer.head_done ? HttpFailure::read : HttpFailure::send;
  outcome.error = std::move(text);
  return outcome;
}

}  // namespace ondrix::ai
