/*
 * Checks parse_semantic_version. Accepted texts yield three unsigned 64-bit parts plus the
 * pre-release and build strings without their '-' and '+'. Refused texts yield an error that
 * begins "invalid version `".
 */
#include "config/semantic_version.h"

#include <gtest/gtest.h>

#include <string_view>

namespace config {
namespace {

TEST(ParseSemanticVersion, AcceptsValidVersions) {
  static const struct {
    std::string_view text;
    // The last accepted case is the largest uint64 value. The refused list holds that value plus
    // one, which must fail rather than wrap.
    std::uint64_t major, minor, patch;
    std::string_view pre_release, build;
  } cases[] = {
      {"0.2.1", 0, 2, 1, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.0.0-rc.1", 1, 0, 0, "rc.1", ""},
      {"1.0.0-alpha-beta.0", 1, 0, 0, "alpha-beta.0", ""},
      {"1.0.0+build.007", 1, 0, 0, "", "build.007"},
      {"1.2.3-x.7.z.92+exp.sha.5114f85", 1, 2, 3, "x.7.z.92", "exp.sha.5114f85"},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    auto version = parse_semantic_version(c.text);
    ASSERT_TRUE(version.ok()) << c.text << ": " << version.error();
    EXPECT_EQ(version.value().major, c.major) << c.text;
    EXPECT_EQ(version.value().minor, c.minor) << c.text;
    EXPECT_EQ(version.value().patch, c.patch) << c.text;
    EXPECT_EQ(version.value().pre_release, c.pre_release) << c.text;
    EXPECT_EQ(version.value().build, c.build) << c.text;
  }
}

TEST(ParseSemanticVersion, RefusesInvalidVersions) {
  // Refused inputs include: leading zeros in a numeric part or a numeric pre-release identifier;
  // empty identifiers or an empty tail after '-' or '+'; '_'; a "v" prefix; surrounding spaces;
  // and anything other than three parts.
  static const std::string_view cases[] = {
      "",       "0.2",      "0.2.1.4",    "01.2.3",    "0.02.1", "0.2.01", "v0.2.1", "0.2.1-",
      "0.2.1+", "0.2.1-01", "0.2.1-a..b", "0.2.1-a_b", "0.2.x",  " 0.2.1", "0.2.1 ", "18446744073709551616.0.0",
      "0..1",   "0.2.1-+b",
  };
  for (std::string_view text : cases) {
    auto version = parse_semantic_version(text);
    EXPECT_FALSE(version.ok()) << '"' << text << '"';
    // The prefix is checked only after a refusal, so error() is never read from a success.
    if (!version.ok()) {
      EXPECT_TRUE(version.error().starts_with("invalid version `")) << version.error();
    }
  }
}

}  // namespace
}  // namespace config
