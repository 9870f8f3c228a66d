/*
 * Serves the web views' "app" scheme from the embedded asset store. register_app_scheme stores the
 * policy and a store pointer in a heap SchemeSettings that WebKit hands to on_request for every
 * request. on_request checks the URI, decodes the path, asks serve_asset for the answer, and
 * replies with a 200 response or an error.
 */
#include "platform/gtk/scheme.h"

#include <libsoup/soup.h>

#include <memory>

#include "assets/asset_store.h"
#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

namespace {

// Owned by WebKit from registration on and deleted through the destroy callback; the store itself
// is only borrowed.
struct SchemeSettings {
  std::string content_security_policy;
  const assets::AssetStore* store;
};

// Every refusal, including an unknown host, reaches the page as a G_IO_ERROR_NOT_FOUND error
// carrying the given text.
void fail(WebKitURISchemeRequest* request, const char* message) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The request's path with its percent escapes decoded; the raw path when it does not decode
// (an escaped NUL, for instance). The store only ever compares it with its own keys.
std::string request_path(WebKitURISchemeRequest* request) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // A missing or empty path is served as the root, "/".
  if (raw == nullptr || raw[0] == '\0') return "/";
  CharsPtr decoded(g_uri_unescape_string(raw, nullptr));
  return decoded ? std::string(decoded.get()) : std::string(raw);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* settings = static_cast<const SchemeSettings*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request whose URI is not an app URI is refused before its path is looked at.
  if (uri == nullptr || !is_app_uri(uri)) {
    fail(request, "unknown host");
    return;
  }
  auto served = assets::serve_asset(*settings->store, request_path(request),
                                    settings->content_security_policy);
  if (!served) {
    fail(request, "not found");
    return;
  }

  // The body's bytes move into the GBytes and are freed with it.
  auto* body = new std::string(std::move(served->bytes));
  BytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  // The length is read from the GBytes, which covers exactly the moved body.
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  ObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
  // The header is added only when serve_asset supplied a policy for this asset.
  if (served->content_security_policy) {
    // The response takes over the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::string content_security_policy,
                         const assets::AssetStore& store) {
  // The policy is moved into the settings, and the destroy notify passed next deletes them when
  // WebKit releases the scheme handler.
  auto* settings = new SchemeSettings{std::move(content_security_policy), &store};
  webkit_web_context_register_uri_scheme(
      context, std::string(kAppScheme).c_str(), on_request, settings,
      [](gpointer p) { delete static_cast<SchemeSettings*>(p); });
}

}  // namespace vyx::platform::gtk
