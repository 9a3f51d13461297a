/*
 * Parses an absolute URL by hand in three cuts: the scheme before "://", the authority up to the
 * first '/', '?' or '#', and the rest. The authority is split into a host and an optional port,
 * and a bracketed host is read as an IPv6 literal. Scheme and host are lowered so that text()
 * gives one normalised form, with "/" supplied when the text has no path.
 */
#include "config/url.h"

#include <cctype>
#include <string>
#include <string_view>

namespace config {
namespace {

shell::Error url_error(std::string_view text, std::string_view reason) {
  return shell::failure("invalid URL `" + std::string(text) + "`: " + std::string(reason));
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Letters, digits and the unreserved and sub-delimiter characters of a registered host name.
bool is_host_char(char c) {
  return is_alpha(c) || is_digit(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

}  // namespace

std::string Url::text() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  out += rest;
  return out;
}

// Not GUri: it accepts spaces, an empty port and user information, and rewrites hosts and paths.
shell::Result<Url> parse_url(std::string_view text) {
  Url url;
  // The first "://" ends the scheme, which must begin with a letter and may then hold only
  // letters, digits, '+', '-' and '.'.
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return url_error(text, "expected scheme://host");
  const std::string_view scheme = text.substr(0, colon);
  if (scheme.empty() || !is_alpha(scheme[0])) return url_error(text, "the scheme must start with a letter");
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return url_error(text, "invalid character in the scheme");
    }
    url.scheme.push_back(lower(c));
  }

  std::string_view after = text.substr(colon + 3);
  const std::size_t end = after.find_first_of("/?#");
  const std::string_view authority = after.substr(0, end);
  url.rest = end == std::string_view::npos ? "/" : std::string(after.substr(end));
  if (url.rest[0] != '/') url.rest.insert(0, "/");
  for (char c : url.rest) {
    // Control characters, space and DEL anywhere in the rest are refused.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return url_error(text, "invalid character in the path");
  }
  if (authority.find('@') != std::string_view::npos) return url_error(text, "user information is not accepted");

  std::string_view host = authority;
  std::string_view port;
  // The brackets may hold only hex digits, ':' and '.'. The host keeps its brackets, and a port
  // must follow the ']' directly after a ':'.
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return url_error(text, "unclosed IPv6 address");
    for (char c : host.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        return url_error(text, "invalid IPv6 address");
      }
    }
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return url_error(text, "unexpected text after the IPv6 address");
      port = host.substr(close + 2);
      if (port.empty()) return url_error(text, "empty port");
    }
    host = host.substr(0, close + 1);
  } else if (const std::size_t p = host.rfind(':'); p != std::string_view::npos) {
    port = host.substr(p + 1);
    host = host.substr(0, p);
    if (port.empty()) return url_error(text, "empty port");
  }
  // "[]" is an IPv6 literal with nothing inside, so it counts as an empty host.
  if (host.empty() || host == "[]") return url_error(text, "empty host");
  if (host[0] != '[') {
    for (char c : host) {
      if (!is_host_char(c)) return url_error(text, "invalid character in the host");
    }
  }
  for (char c : host) url.host.push_back(lower(c));

  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      if (!is_digit(c)) return url_error(text, "invalid port number");
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so a long run of digits stops before the unsigned value can
      // overflow; "65536" fails and "65535" passes.
      if (value > 65535) return url_error(text, "invalid port number");
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

}  // namespace config
