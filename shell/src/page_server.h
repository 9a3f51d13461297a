// Serving the packed page files: lookup by exact path, Brotli unpacking, MIME type and the policy header.
#pragma once

#include <string>
#include <string_view>

#include "shell/app_context.h"
#include "shell/result.h"

namespace shell {

// The origin under which the page files are served, and its URI scheme.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";

// True for a URI of a page file of the application (the application's own origin).
bool is_app_uri(std::string_view uri);

// The file's bytes, unpacked from Brotli.
Result<std::string> unpack_page_file(const PageFile& file);

// The MIME type served for a path, by its extension.
std::string_view mime_type_for(std::string_view path);

// The Content-Security-Policy header for a page: the policy text with the injected scripts' hash sources and
// the page's own hash sources added to its script-src directive.
std::string policy_header(std::string_view policy, const PageFileTable& table, std::string_view path);

struct PageResponse {
  int status = 200;
  std::string reason;
  std::string content_type;
  std::string body;
  std::string policy;
};

// The response for a request of `path` (query string already removed).
PageResponse serve_page_file(const AppContext& context, std::string_view path);

}  // namespace shell
