/*
 * Puts the command dispatcher, the event bus and the embedded page behind HttpServer, guarded by a
 * per-launch token. A request first passes admit(), which judges it by its headers and address;
 * handle() then routes it by path on a worker thread. Commands leave through submit_ and their
 * replies return through the worker poster, while event streams belong to their responses and are
 * tracked so that stop() can close them. start() must come before url() is used, because it learns
 * the port and builds the list of allowed hosts.
 */
#include "app/serve/serve_server.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "app/serve/event_stream.h"
#include "app/serve/folder_browse.h"
#include "app/serve/request_json.h"
#include "util/json_parse.h"
#include "app/vault_asset.h"
#include "platform/open_files.h"
#include "platform/os_random.h"
#include "util/embedded_files.h"
#include "util/json.h"

namespace ondrix::serve {
namespace {

constexpr std::string_view kCookieName = "odx_token";
constexpr std::string_view kIpcPrefix = "/ipc/";
constexpr std::string_view kVaultAssetRoute = "/odxasset/";

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: passing a negative char to tolower() is undefined behaviour.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `f` with each trimmed item of a `sep`-separated list.
template <class F>
void for_each_item(std::string_view list, char sep, F&& f) {
  while (!list.empty()) {
    // A missing separator gives npos, which min() turns into the rest of the list. For "a, b" the
    // calls get "a" and then "b". "a,,b" also yields an empty item, but a trailing separator adds
    // none.
    const size_t end = std::min(list.find(sep), list.size());
    f(trim(list.substr(0, end)));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
}

// Compares a presented secret with the token in time independent of where
// they differ (the token's length is no secret).
bool same_secret(std::string_view presented, std::string_view token) {
  // The size test must come first, because CRYPTO_memcmp() reads token.size() bytes from both
  // sides.
  return presented.size() == token.size() && CRYPTO_memcmp(presented.data(), token.data(), token.size()) == 0;
}

bool accepts_gzip(std::string_view accept_encoding) {
  // Empty means not mentioned, which differs from refused. "gzip;q=0, *" sets gzip to false and
  // any to true, and the answer is false because an explicit gzip entry beats the wildcard. With
  // neither present the client gets plain bytes.
  std::optional<bool> gzip, any;
  for_each_item(accept_encoding, ',', [&](std::string_view item) {
    const auto semi = item.find(';');
    const std::string name = lower(trim(item.substr(0, semi)));
    bool acceptable = true;
    if (semi != std::string_view::npos) {
      for_each_item(item.substr(semi + 1), ';', [&](std::string_view param) {
        // Asking for more than two characters leaves at least one after "q=". The value is copied
        // because strtod() needs a terminated string.
        if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
          acceptable = std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
      });
    }
    if (name == "gzip" || name == "x-gzip") gzip = acceptable;
    if (name == "*") any = acceptable;
  });
  return gzip.value_or(any.value_or(false));
}

HttpResponse denied(int status, std::string message) {
  auto r = HttpResponse::text(status, std::move(message));
  // Keeps a browser from reusing a stored refusal once it has the cookie.
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// Wraps a reply as {"ok":true,"result":…} or {"ok":false,"error":…}. The status is the caller's
// choice: ipc() sends a failed command with 200, so the page must look at "ok".
HttpResponse ipc_reply(int status, Reply reply) {
  auto out = std::make_shared<Json>(Json::object());
  (*out)["ok"] = reply.ok;
  (*out)[reply.ok ? "result" : "error"] = std::move(reply.value);
  auto r = HttpResponse::json(status, dump_compact(*out));
  r.headers.emplace_back("Cache-Control", "no-store");
  // Freeing a large result takes about as long as serialising it.
  r.release_after_sending = std::move(out);
  return r;
}

// The first visit: "/?token=…" trades the token for the cookie.
bool is_token_url(const HttpRequest& request) {
  // Tests only that a token is present, not that it is right; accept_token() compares it.
  return request.path == "/" && request.query_value("token") && (request.method == "GET" || request.method == "HEAD");
}

// A body over the limit: commands get their usual JSON failure, so the page
// shows the message; the limit is named either way.
HttpResponse body_too_large(const HttpRequest& request, size_t limit) {
  const std::string limit_text = byte_size_text(limit);
  if (request.path.starts_with(kIpcPrefix)) {
    auto r = ipc_reply(413, Reply::failure("请求体过大：上限为 " + limit_text + "（字节数组最多 " +
                                           byte_size_text(kMaxByteArray) + "）"));
    r.headers.emplace_back("Connection", "close");
    return r;
  }
  return HttpResponse::text(413, "request body too large: the limit is " + limit_text + "\n");
}

HttpResponse page_not_built() {
  auto r = HttpResponse::text(
      200,
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ondrix</title></head><body>"
      "<p>The page was not built into this Ondrix binary. Build it with the page embedded "
      "(ONDRIX_EMBED_WEB=ON) to use serve mode in a browser.</p></body></html>\n");
  r.content_type = "text/html; charset=utf-8";
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

// The name of `address` in a Host header ("[::1]" for IPv6).
std::string host_name(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : lower(address);
}

}  // namespace

ServeServer::ServeServer(Dispatcher& dispatcher, ServeOptions options)
    : ServeServer(
          [&dispatcher](std::string command, Json args, std::function<void(Reply)> done) {
            // The dispatcher is captured by reference and its state passed as a pointer, so it
            // must outlive this server.
            dispatcher.submit(std::move(command), std::move(args), std::move(done));
          },
          dispatcher.app().events, std::move(options), &dispatcher.app().state) {}

// Works with any submit function. A null state is allowed: vault_asset() then answers 404.
ServeServer::ServeServer(SubmitFn submit, EventBus& events, ServeOptions options, AppState* state)
    : submit_(std::move(submit)), bus_(events), state_(state), options_(std::move(options)),
      token_(platform::random_hex(32)) {}

ServeServer::~ServeServer() { stop(); }

void ServeServer::start() {
  // A client that disconnects must cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Every open tab holds a connection: allow many more than the usual 1024.
  platform::raise_open_file_limit();
  HttpServer::Options http_options;
  http_options.max_body_bytes = options_.max_body_bytes;
  http_options.header_timeout = options_.header_timeout;
  HttpServer::Handlers handlers;
  // These handlers use this object from the server's threads. The destructor calls stop(), which
  // joins those threads before the members go away.
  handlers.admit = [this](const HttpRequest& r) { return admit(r); };
  handlers.handle = [this](HttpRequest r, Respond respond) { handle(std::move(r), std::move(respond)); };
  handlers.too_large = [](const HttpRequest& r, size_t limit) { return body_too_large(r, limit); };
  http_ = std::make_unique<HttpServer>(std::move(handlers), http_options);
  // Port 0 is resolved only here, so the host list has to be built after binding. It also has to
  // be finished before http_->start(), because admit() reads it on I/O threads without a lock.
  port_ = http_->bind(options_.address, options_.port);
  const std::string port = std::to_string(port_);
  allowed_hosts_ = {"127.0.0.1:" + port, "localhost:" + port};
  const std::string own = host_name(options_.address) + ":" + port;
  if (std::find(allowed_hosts_.begin(), allowed_hosts_.end(), own) == allowed_hosts_.end())
    allowed_hosts_.push_back(own);
  http_->start();
}

void ServeServer::stop() {
  // Makes an explicit stop() and the one from the destructor take turns; the second finds little
  // left to do.
  std::lock_guard stop_guard(stop_mutex_);
  // Set before the list is locked, while events() checks it under that lock. A new stream is
  // therefore either already listed and closed below, or refused with 503.
  stopping_ = true;
  {
    std::lock_guard g(streams_mutex_);
    for (auto& weak : streams_)
      if (auto stream = weak.lock()) stream->close();
    streams_.clear();
  }
  // Event streams have no natural end, so they are closed first; otherwise they would still count
  // as responses in progress here. http_ is null if start() never got that far.
  if (http_) http_->stop();
}

std::string ServeServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

size_t ServeServer::event_streams() {
  std::lock_guard g(streams_mutex_);
  // Entries of departed clients stay in the list until the next events() call, so the size alone
  // would count too many.
  return std::count_if(streams_.begin(), streams_.end(), [](auto& w) { return !w.expired(); });
}

std::optional<HttpResponse> ServeServer::admit(const HttpRequest& request) const {
  // A page on another site may reach us through a name that resolves to
  // 127.0.0.1 (DNS rebinding); it cannot make the browser send our Host.
  const std::string host = lower(request.header("host"));
  // The match is exact and includes the port: "LOCALHOST:1430" passes after lowering, "localhost"
  // alone does not. A missing Host reads as "" and is refused.
  if (std::find(allowed_hosts_.begin(), allowed_hosts_.end(), host) == allowed_hosts_.end())
    return denied(403, "forbidden: unexpected Host\n");
  if (!origin_allowed(request)) return denied(403, "forbidden: cross-origin request\n");
  if (is_token_url(request)) return std::nullopt;  // checked when answered
  if (!authorized(request)) return denied(401, "unauthorized: open the address printed by `ondrix serve`\n");
  return std::nullopt;
}

void ServeServer::handle(HttpRequest request, Respond respond) {
  const std::string& path = request.path;
  // Must stay first: admit() let this request in without a credential, so it may reach nothing but
  // accept_token(). Further down, its path "/" would be served as the page.
  if (is_token_url(request)) return respond(accept_token(request));
  // The request is passed by reference, not moved, because path refers into it.
  if (path.starts_with(kIpcPrefix)) return ipc(request, path.substr(kIpcPrefix.size()), std::move(respond));
  if (path == "/events") return respond(events(request));
  if (path == "/folders") return respond(folder_listing(request));
  if (path.starts_with(kVaultAssetRoute)) return respond(vault_asset(request));
  // Whatever matched no route above ends here, and asset() chooses between a file, the page and
  // 404.
  respond(asset(request));
}

bool ServeServer::origin_allowed(const HttpRequest& request) const {
  for (auto origin : request.headers_named("origin")) {
    const std::string o = lower(origin);
    const bool ours = o.starts_with("http://") &&
                      std::find(allowed_hosts_.begin(), allowed_hosts_.end(), o.substr(7)) != allowed_hosts_.end();
    if (!ours) return false;
  }
  return true;
}

bool ServeServer::authorized(const HttpRequest& request) const {
  bool ok = false;
  // Every candidate is compared, so the time taken does not depend on which matched.
  for (auto value : request.headers_named("authorization")) {
    value = trim(value);
    // "Bearer " is seven characters, matched in any case, and at least one more must follow. The
    // token itself is compared with its case intact.
    if (value.size() > 7 && lower(value.substr(0, 7)) == "bearer ") ok |= same_secret(trim(value.substr(7)), token_);
  }
  for (auto header : request.headers_named("cookie")) {
    // "a=1; odx_token=T" splits into "a=1" and "odx_token=T". Several cookies of this name are
    // each tried, and one match is enough.
    for_each_item(header, ';', [&](std::string_view cookie) {
      const auto eq = cookie.find('=');
      if (eq != std::string_view::npos && trim(cookie.substr(0, eq)) == kCookieName)
        ok |= same_secret(trim(cookie.substr(eq + 1)), token_);
    });
  }
  return ok;
}

HttpResponse ServeServer::accept_token(const HttpRequest& request) const {
  // The dereference relies on handle() calling this only after is_token_url() has found the
  // parameter.
  if (!same_secret(*request.query_value("token"), token_)) return denied(401, "unauthorized: wrong token\n");
  // The redirect to "/" takes the token out of the address bar, and from then on the cookie
  // carries it. HttpOnly hides it from page scripts, and SameSite=Strict keeps requests started by
  // other sites from bringing it along.
  HttpResponse r = HttpResponse::text(303, "");
  r.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
  r.headers.emplace_back("Location", "/");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  return r;
}

// Each path must use respond exactly once: the early returns do so here, and an accepted command
// does so from its callback.
void ServeServer::ipc(const HttpRequest& request, std::string command, Respond respond) {
  if (request.method != "POST") return respond(HttpResponse::text(405, "use POST\n"));
  // A command is a single path segment: "/ipc/save" gives "save", while "/ipc/" and "/ipc/a/b"
  // answer 404.
  if (command.empty() || command.find('/') != std::string::npos)
    return respond(HttpResponse::text(404, "not found\n"));
  Json args;
  try {
    args = parse_request_json(request.body);
  } catch (const std::exception& e) {
    return respond(ipc_reply(400, Reply::failure(std::string("请求体不是有效的 JSON：") + e.what())));
  }
  // The command runs where the dispatcher runs it; its reply is written out
  // on a server worker, so neither the command thread nor an I/O thread
  // spends time on a large answer.
  submit_(std::move(command), std::move(args),
          [respond = std::move(respond), post = http_->worker_poster()](Reply reply) mutable {
            // std::function may copy what it holds, and sharing the reply keeps such a copy from
            // duplicating a large result. The callback holds its own poster rather than this
            // server, so a command that finishes after shutdown has its answer dropped.
            auto shared = std::make_shared<Reply>(std::move(reply));
            post([respond = std::move(respond), shared]() mutable { respond(ipc_reply(200, std::move(*shared))); });
          });
}

HttpResponse ServeServer::events(const HttpRequest& request) {
  if (request.method != "GET") return HttpResponse::text(405, "use GET\n");
  auto stream = std::make_shared<EventStream>(bus_, EventStream::Limits{});
  {
    std::lock_guard g(streams_mutex_);
    if (stopping_) return HttpResponse::text(503, "stopping\n");
    // Pruning on each new stream keeps the list from growing as tabs reconnect.
    std::erase_if(streams_, [](auto& w) { return w.expired(); });
    streams_.push_back(stream);
  }
  HttpResponse r;
  r.content_type = "text/event-stream";
  r.headers.emplace_back("Cache-Control", "no-cache");
  // Hands over the last owning reference; the list holds a weak one. When the connection drops the
  // response, the stream is destroyed.
  r.stream = std::move(stream);
  return r;
}

HttpResponse ServeServer::asset(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") return HttpResponse::text(405, "use GET\n");
  const auto files = embedded::web_assets();
  const std::string path = request.path == "/" ? "/index.html" : request.path;
  const auto* file = embedded::find_file(files, path);
  if (!file) {
    // A last segment without a dot is taken for a route inside the page. "/notes/today" falls back
    // to index.html, while a missing "/assets/app.js" stays a 404 instead of returning HTML to a
    // script tag.
    const bool page_route = path.substr(path.rfind('/') + 1).find('.') == std::string::npos;
    if (page_route || path == "/index.html") file = embedded::find_file(files, "/index.html");
    // An empty file table means no page was embedded, which deserves an explanation rather than a
    // bare 404.
    if (!file && files.empty() && (page_route || path == "/index.html")) return page_not_built();
    if (!file) return HttpResponse::text(404, "not found\n");
  }

  HttpResponse r;
  r.content_type = std::string(file->content_type);
  if (accepts_gzip(request.header("accept-encoding"))) {
    // Files are stored gzipped, so this is the cheap path; other clients have the file unpacked
    // for each request.
    r.body = std::string(file->gzip);
    r.headers.emplace_back("Content-Encoding", "gzip");
  } else {
    r.body = embedded::gunzip(file->gzip);
  }
  // Sent with both forms, so a cache does not give gzip bytes to a client that cannot read them.
  r.headers.emplace_back("Vary", "Accept-Encoding");
  // Tests the path of the file found, not the one requested: "/assets/x" falling back to
  // index.html is still revalidated. The long lifetime is 365 days in seconds, so content under
  // /assets/ must change its name when it changes.
  r.headers.emplace_back("Cache-Control", file->path.starts_with("/assets/")
                                              ? "public, max-age=31536000, immutable"
                                              : "no-cache");
  return r;
}

// /odxasset/vault/PATH answers exactly what the window's odxasset://vault/PATH does.
HttpResponse ServeServer::vault_asset(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") return HttpResponse::text(405, "use GET\n");
  // Uses the raw target, not the decoded path, so the escapes reach answer_vault_asset() as the
  // client sent them.
  std::string_view target = request.target;
  target = target.substr(0, target.find_first_of("?#"));
  // The prefix is tested again because routing looked at the decoded path: "/%6Fdxasset/x" gets
  // this far but does not match here.
  if (!state_ || !target.starts_with(kVaultAssetRoute)) return HttpResponse::text(404, "");
  auto answer = answer_vault_asset(*state_, "odxasset://" + std::string(target.substr(kVaultAssetRoute.size())));
  HttpResponse r = HttpResponse::text(answer.status, std::move(answer.body));
  // Other statuses keep the plain text type and get no caching or policy headers.
  if (answer.status == 200) {
    r.content_type = std::move(answer.content_type);
    r.headers.emplace_back("Cache-Control", std::move(answer.cache_control));
    if (!answer.content_security_policy.empty())
      r.headers.emplace_back("Content-Security-Policy", std::move(answer.content_security_policy));
  }
  return r;
}

}  // namespace ondrix::serve
