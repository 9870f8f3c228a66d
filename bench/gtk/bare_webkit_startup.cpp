// The baseline of the start-up benchmark: a bare GTK + WebKitGTK program that serves the same
// embedded page from a custom scheme (with the same policy header) and prints how long it took
// from entering main() to the page's load-finished, as "ready_ms=N".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/config.h"
#include "assets/asset_store.h"

namespace {

// Set first thing in main and read by on_load_changed to turn the load-finished moment into
// ready_ms.
std::chrono::steady_clock::time_point g_start;

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto served = vyx::assets::serve_asset(vyx::assets::embedded_assets(),
                                         webkit_uri_scheme_request_get_path(request),
                                         vyx::kContentSecurityPolicy);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    // The GError is freed here, once finish_error has used it.
    g_error_free(error);
    return;
  }
  // The bytes move into a heap string that the GBytes owns. Its free function deletes the string
  // when the last reference to the GBytes goes, which can be after this function returns, once the
  // stream has been read.
  auto* body = new std::string(std::move(served->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  if (served->content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response, the stream and the bytes each hold references to what they use, so this
  // function's own references are dropped once the request is finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Only WEBKIT_LOAD_FINISHED ends the run; earlier load events are ignored.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - g_start)
                      .count();
  std::printf("ready_ms=%lld\n", static_cast<long long>(ms));
  // Flushed at once, so the line is written before the main loop quits and the process exits.
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  // The clock starts before gtk_init, so ready_ms includes toolkit and WebKit start-up.
  g_start = std::chrono::steady_clock::now();
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  // Runs until on_load_changed calls gtk_main_quit.
  gtk_main();
  return 0;
}
