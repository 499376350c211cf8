/*
 * Answers WebKit's requests for the program's scheme from an AssetProvider. Registration gives
 * WebKit a heap-held shared pointer to the provider, and each request callback reads it. A request
 * outside the app's own address, or for an asset the provider cannot serve, ends in a not-found
 * error. Any other request gets a 200 response with the asset's body and content type, plus its
 * Content-Security-Policy when it has one.
 */
#include "platform/linux/scheme_handler.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/gtk_shell.h"
#include "platform/linux/owners.h"

namespace tavik::platform {

namespace {

void fail(WebKitURISchemeRequest* request) {
  GErrorOwned error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  // The data is the std::shared_ptr<AssetProvider> allocated in register_app_scheme; it lives
  // until WebKit calls the destroy function given there.
  auto& assets = *static_cast<std::shared_ptr<AssetProvider>*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  // Only the program's own origin is served; "tavik://elsewhere/" is not it.
  if (!assets || !uri || !is_app_address(uri)) return fail(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // An absent or empty path is asked for as "/".
  auto asset = assets->serve(path && *path ? path : "/");
  if (!asset) return fail(request);

  // The body moves into a heap string so that the GBytes can point at its buffer without copying
  // it; the free function deletes the string once the bytes are released.
  auto* body = new std::string(std::move(asset->body));
  GBytesOwned bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::string_view scheme, std::shared_ptr<AssetProvider> assets) {
  std::string name(scheme);
  // WebKit keeps the heap shared pointer as the handler's data and deletes it through the lambda
  // when it releases the handler.
  webkit_web_context_register_uri_scheme(context, name.c_str(), on_request,
                                         new std::shared_ptr<AssetProvider>(std::move(assets)),
                                         [](gpointer p) { delete static_cast<std::shared_ptr<AssetProvider>*>(p); });
  // Secure so that the page counts as a secure context; CORS-enabled so that
  // module scripts and fetch work under it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace tavik::platform
