/*
 * Answers the web view's requests for two custom schemes. Page requests are served directly in the
 * callback from gzip-compressed embedded files, while asset requests hop to a reader queue to be
 * opened and back to the GTK thread to be finished. In-memory bodies go out through finish();
 * assets go through a GInputStream subclass that WebKit drains after the handler has returned.
 * Ownership crosses C callbacks, so look for the matching free function, finalizer or unref when
 * changing an allocation.
 */
#include "app/window/page_schemes.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

#include "app/vault_asset.h"
#include "util/embedded_files.h"

namespace ondrix::window {
namespace {

struct AssetContext {
  AppState& state;
  UiThread& ui;
  WorkQueue& readers;
};

// Finishes `request` with `body` (copied into the response).
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body, std::initializer_list<std::pair<const char*, std::string>> headers) {
  // The string moves to the heap and the GBytes frees it with its last reference, so the body
  // stays valid while WebKit reads it after this function returns.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](void* p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status == 200 ? "OK" : "Not Found");
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header list replaces the response's headers, so it carries the type too.
  if (!content_type.empty()) soup_message_headers_append(h, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers)
    if (!value.empty()) soup_message_headers_append(h, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A GInputStream over an AssetReader. GIO runs the reads of a stream that
// has only a blocking read in its worker threads, so a large file is sent
// piece by piece without holding the UI thread or the vault lock.
struct AssetStream {
  // Must stay the first member: GObject casts between AssetStream and GInputStream by address.
  GInputStream parent;
  // A raw pointer to a shared_ptr, because GObject hands out plain memory and runs no C++
  // constructors or destructors; asset_stream_new() allocates it and the finalizer deletes it.
  std::shared_ptr<AssetReader>* reader;
};
struct AssetStreamClass {
  GInputStreamClass parent_class;
};
G_DEFINE_TYPE(AssetStream, asset_stream, G_TYPE_INPUT_STREAM)

gssize asset_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  // Zero means end of stream and is passed on as is; a negative count must come with a GError set,
  // as GIO expects.
  const long got = (*reinterpret_cast<AssetStream*>(stream)->reader)->read(static_cast<char*>(buffer), count);
  if (got < 0) g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "read failed");
  return got;
}

void asset_stream_finalize(GObject* object) {
  delete reinterpret_cast<AssetStream*>(object)->reader;
  G_OBJECT_CLASS(asset_stream_parent_class)->finalize(object);
}

void asset_stream_class_init(AssetStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = asset_stream_read;
  G_OBJECT_CLASS(klass)->finalize = asset_stream_finalize;
}

void asset_stream_init(AssetStream* self) { self->reader = nullptr; }

GInputStream* asset_stream_new(std::shared_ptr<AssetReader> reader) {
  auto* self = static_cast<AssetStream*>(g_object_new(asset_stream_get_type(), nullptr));
  self->reader = new std::shared_ptr<AssetReader>(std::move(reader));
  return G_INPUT_STREAM(self);
}

// Finishes `request` with 200 and the file of `answer`, streamed.
void finish_streamed(WebKitURISchemeRequest* request, const AssetAnswer& answer) {
  GInputStream* stream = asset_stream_new(answer.reader);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.reader->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"Cache-Control", answer.cache_control},
                                    {"Content-Security-Policy", answer.content_security_policy}})
    if (!value.empty()) soup_message_headers_append(h, name, value.c_str());
  soup_message_headers_append(h, "Access-Control-Allow-Origin", kPageOrigin);
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, void*) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Including the slash in the prefix makes the host match whole: a host named apple would
  // otherwise pass as app.
  if (!uri || !std::string_view(uri).starts_with(std::string(kPageOrigin) + "/")) {
    finish(request, 404, "", "", {});
    return;
  }
  const auto files = embedded::web_assets();
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // An exact match wins; otherwise the last path segment decides. /notes/today has no dot and gets
  // the index page, while a missing /app.js keeps its 404, so a broken script reference is not
  // answered with HTML.
  const auto* file = embedded::find_file(files, path);
  // Page routes (no file extension) load the page itself.
  if (!file && path.substr(path.rfind('/') + 1).find('.') == std::string::npos)
    file = embedded::find_file(files, "/index.html");
  if (!file) {
    if (path == "/index.html") {
      finish(request, 200, "text/html; charset=utf-8",
             "<!doctype html><meta charset=\"utf-8\"><title>Ondrix</title>"
             "<p>The page was not built into this Ondrix binary (ONDRIX_EMBED_WEB=ON builds it).</p>",
             {{"Content-Security-Policy", page_content_security_policy()}});
      return;
    }
    finish(request, 404, "", "", {});
    return;
  }
  std::string body;
  try {
    // Files are stored compressed and unpacked per request; one that fails to unpack is answered
    // like a missing one.
    body = embedded::gunzip(file->gzip);
  } catch (const std::exception&) {
    finish(request, 404, "", "", {});
    return;
  }
  finish(request, 200, std::string(file->content_type), std::move(body),
         {{"Content-Security-Policy", page_content_security_policy()}, {"Cache-Control", "no-cache"}});
}

void serve_vault_asset(WebKitURISchemeRequest* request, void* data) {
  auto& ctx = *static_cast<AssetContext*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The request must outlive this callback while the work moves between threads; the unref at the
  // end of the posted job pairs with this.
  g_object_ref(request);
  ctx.readers.post([&ctx, request, uri = std::move(uri)] {
    auto answer = std::make_shared<AssetAnswer>(open_vault_asset(ctx.state, uri));
    // Once the window is gone nothing is posted; the request goes with the process.
    ctx.ui.post([request, answer] {
      // An answer without a reader becomes a 404. It carries the origin header too, so a fetch
      // from the page sees the status rather than a cross-origin failure.
      if (answer->reader)
        finish_streamed(request, *answer);
      else
        finish(request, 404, "", "", {{"Access-Control-Allow-Origin", kPageOrigin}});
      g_object_unref(request);
    });
  });
}

}  // namespace

const char* page_content_security_policy() {
  // odxasset is a separate origin, so 'self' does not cover it and the directives that may load
  // vault files name it. Scripts are limited to 'self': neither inline scripts nor vault files may
  // run as page code.
  return "default-src 'self'; img-src 'self' odxasset: data: blob:; media-src 'self' odxasset: data:; "
         "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; "
         "frame-src 'self' odxasset:; connect-src 'self' odxasset:";
}

void register_page_schemes(WebKitWebContext* context, AppState& state, UiThread& ui, WorkQueue& readers) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, "odxasset");
  // The page's origin differs from this scheme's, so its fetches are cross-origin and need the
  // scheme to take part in CORS.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "odxasset");
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page, nullptr, nullptr);
  // The registration owns its context: the destroy callback deletes it when WebKit drops the
  // handler.
  webkit_web_context_register_uri_scheme(context, "odxasset", serve_vault_asset,
                                         new AssetContext{state, ui, readers},
                                         [](void* p) { delete static_cast<AssetContext*>(p); });
}

}  // namespace ondrix::window
