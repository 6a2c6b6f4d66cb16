// The interface's scheme: every request under tandrel://localhost is answered from the embedded
// assets, with the page policy on HTML documents.
#include <libsoup/soup.h>

#include "webview/asset_lookup.hpp"
#include "webview/link_rules.hpp"
#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<WebviewApp::Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse response;
  if (origin_of(uri) != kAppOrigin) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "Not Found";
  } else {
    response = serve_asset(app->context.assets, webkit_uri_scheme_request_get_path(request), app->context.csp);
  }
  auto length = static_cast<gint64>(response.body.size());
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  // The explicit headers replace the engine's own, so the type goes in them as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  if (response.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", response.content_security_policy->c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

}  // namespace tandrel::webview
