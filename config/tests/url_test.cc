/*
 * Checks parse_url. Scheme and host are lower-cased. An empty path becomes "/", and "/" is also
 * put in front of a bare query. A port that is given is kept, even 0 or 80. text() rebuilds the
 * normalised form from the parts.
 */
#include "config/url.h"

#include <gtest/gtest.h>

#include <string_view>

namespace config {
namespace {

TEST(ParseUrl, AcceptsAndNormalisesAbsoluteUrls) {
  static const struct {
    std::string_view text;
    std::string_view scheme, host;
    int port;  // -1: none
    std::string_view rest, normalised;
  } cases[] = {
      {"http://localhost:5173", "http", "localhost", 5173, "/", "http://localhost:5173/"},
      {"HTTP://LocalHost:80/a/b?q=1#f", "http", "localhost", 80, "/a/b?q=1#f", "http://localhost:80/a/b?q=1#f"},
      {"https://example.org", "https", "example.org", -1, "/", "https://example.org/"},
      {"http://127.0.0.1:0?x", "http", "127.0.0.1", 0, "/?x", "http://127.0.0.1:0/?x"},
      {"http://[::1]:5173/", "http", "[::1]", 5173, "/", "http://[::1]:5173/"},
      {"app+x://h", "app+x", "h", -1, "/", "app+x://h/"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_TRUE(url.ok()) << c.text << ": " << url.error();
    EXPECT_EQ(url.value().scheme, c.scheme) << c.text;
    EXPECT_EQ(url.value().host, c.host) << c.text;
    // An empty optional port is mapped to -1 so that it can be compared with the table.
    EXPECT_EQ(url.value().port ? int{*url.value().port} : -1, c.port) << c.text;
    EXPECT_EQ(url.value().rest, c.rest) << c.text;
    EXPECT_EQ(url.value().text(), c.normalised) << c.text;
  }
}

TEST(ParseUrl, RefusesMalformedUrls) {
  // Refused inputs: no "://", a scheme that starts with a digit or holds a space, an empty host, a
  // port that is empty, not numeric or above 65535, user info, an unclosed or trailing-text
  // bracketed host, and spaces in the host or path.
  static const std::string_view cases[] = {
      "",           "localhost:5173", "http:/localhost", "://x",        "1http://x",  "ht tp://x",   "http://",
      "http://:80", "http://x:",      "http://x:65536",  "http://x:8a", "http://u@x", "http://[::1", "http://[::1]x",
      "http://x y", "http://x/a b",
  };
  for (std::string_view text : cases) EXPECT_FALSE(parse_url(text).ok()) << '"' << text << '"';
}

}  // namespace
}  // namespace config
