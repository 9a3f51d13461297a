/*
 * Builds the response for one page path. First comes the policy header with its allowed script
 * hashes. Then the file is looked up in the table, unpacked from Brotli and typed by its
 * extension, or a 404 or 500 text body is returned instead. Also tells whether a URI lies under
 * the page origin.
 */
#include "page_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace shell {
namespace {

std::string_view extension_of(std::string_view path) {
  // Only the last path segment is searched for a dot, so "a.b/c" has no extension and
  // "x/app.min.js" gives "js".
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  // Setting bit 0x20 folds ASCII capitals to lower case, so "PNG" matches "png".
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  // Requires a slash right after the origin, so neither the bare origin nor a URI that merely
  // continues the origin's text with other characters counts.
  return uri.size() > kPageOrigin.size() && uri.substr(0, kPageOrigin.size()) == kPageOrigin &&
         uri[kPageOrigin.size()] == '/';
}

Result<std::string> unpack_page_file(const PageFile& file) {
  // The buffer is sized to the recorded unpacked size. A decode that needs more room fails, and
  // one that yields fewer bytes is refused by the size check.
  std::string out(file.unpacked_size, '\0');
  size_t size = out.size();
  const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.unpacked_size) {
    return failure("the page file " + std::string(file.path) + " could not be unpacked");
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"wasm", "application/wasm"},
  }};
  const auto ext = extension_of(path);
  for (const auto& [known, type] : kTypes) {
    if (iequals(ext, known)) return type;
  }
  // "txt" is checked outside the table. Anything unknown, including a path with no extension, is
  // served as octet-stream.
  if (iequals(ext, "txt")) return "text/plain";
  return "application/octet-stream";
}

std::string policy_header(std::string_view policy, const PageFileTable& table, std::string_view path) {
  std::string sources;
  const auto add = [&](std::string_view hash) {
    sources += " '";
    sources += hash;
    sources += '\'';
  };
  // Hashes of injected scripts are added for every page, but a page's own hashes only for its
  // exact path.
  for (const auto hash : table.injected_script_hashes) add(hash);
  for (const auto& [page, hashes] : table.page_hashes) {
    if (page != path) continue;
    for (const auto hash : hashes) add(hash);
  }
  std::string text(policy);
  if (sources.empty()) return text;

  // Add the sources to an existing script-src directive, or start one that keeps the page's own origin.
  std::size_t start = 0;
  // Each pass covers one ;-separated directive, and the walk ends once start passes the end of the
  // text.
  while (start <= text.size()) {
    auto end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    auto first = text.find_first_not_of(' ', start);
    if (first != std::string::npos && first < end) {
      const std::string_view directive = std::string_view(text).substr(first, end - first);
      // The name is matched case-sensitively, and the sources go before any trailing spaces. For
      // example, "script-src 'self' " with hash h1 becomes "script-src 'self' 'h1' ".
      const auto name = directive.substr(0, directive.find(' '));
      if (name == "script-src") {
        auto last = end;
        while (last > first && text[last - 1] == ' ') --last;
        text.insert(last, sources);
        return text;
      }
    }
    start = end + 1;
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  if (!text.empty()) text += "; ";
  text += "script-src 'self'";
  text += sources;
  return text;
}

PageResponse serve_page_file(const AppContext& context, std::string_view path) {
  PageResponse response;
  // The policy is computed before the lookup, so 404 and 500 responses carry it too.
  response.policy = policy_header(context.content_security_policy, context.page_files, path);
  const auto* file = find_page_file(context.page_files, path);
  if (!file) {
    response.status = 404;
    response.reason = "Not Found";
    response.content_type = "text/plain";
    response.body = "not found: " + std::string(path);
    return response;
  }
  auto bytes = unpack_page_file(*file);
  if (!bytes) {
    response.status = 500;
    response.reason = "Internal Server Error";
    response.content_type = "text/plain";
    response.body = bytes.error();
    return response;
  }
  response.reason = "OK";
  response.content_type = std::string(mime_type_for(path));
  response.body = std::move(bytes).value();
  return response;
}

}  // namespace shell
