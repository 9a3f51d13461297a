/*
 * Serves the application's page files through a custom URI scheme. Each request is answered from
 * serve_page_file with its status, content type and Content-Security-Policy header. The scheme is
 * registered as secure and CORS-enabled.
 */
#include "page_scheme.h"

#include <string>

#include "page_server.h"

namespace shell {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const PageResponse page = serve_page_file(*context, path ? path : "");

  // The body is copied to the heap and handed to GBytes. Its free function deletes the copy when
  // the last reference to the bytes is released.
  auto* body = new std::string(page.body);
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, guint(page.status), page.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are released here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext* context) {
  const std::string scheme(kPageScheme);
  // The context pointer is passed as user data with no destroy function, which is why the context
  // must outlive the web context.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_request, const_cast<AppContext*>(context),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell
