/*
 * compile_window_pattern turns a glob text into GlobPattern tokens and records whether a recursive
 * "**" component is present. matches() then tests whole labels against those tokens. These tests
 * cover literals, '?', '*', character classes, "**" across '/', and the exact error texts for
 * malformed patterns.
 */
#include "config/window_pattern.h"

#include <gtest/gtest.h>

#include <string_view>

namespace config {
namespace {

using shell::GlobPattern;

// A plain label compiles to one kChar token per character, six for "tillet". It matches only that
// exact, case-sensitive label, with no prefix, suffix or trailing slash.
TEST(CompileWindowPattern, TheWindowLabelMatchesOnlyItself) {
  auto pattern = compile_window_pattern("tillet");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_EQ(pattern.value().text, "tillet");
  EXPECT_FALSE(pattern.value().recursive);
  ASSERT_EQ(pattern.value().tokens.size(), 6u);
  for (const auto& token : pattern.value().tokens) EXPECT_EQ(token.kind, GlobPattern::TokenKind::kChar);

  static const struct {
    std::string_view label;
    bool matches;
  } cases[] = {
      {"tillet", true},   {"Tillet", false},  {"TILLET", false},  {"tillet2", false},
      {"tille", false},   {"xtillet", false}, {"", false},        {"tillet/", false},
      {"tillet ", false}, {"main", false},    {"tillett", false}, {"tilet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern.value().matches(c.label), c.matches) << '"' << c.label << '"';
}

TEST(CompileWindowPattern, Wildcards) {
  static const struct {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  } cases[] = {
      {"t?llet", "tillet", true},
      {"t?llet", "tallet", true},
      {"t?llet", "tllet", false},
      {"till*", "tillet", true},
      {"till*", "till", true},
      {"till*", "til", false},
      {"*", "", true},
      {"*", "any/thing", true},
      {"*let", "tillet", true},
      {"*let", "tillets", false},
      {"t*l*t", "tillet", true},
      {"t*l*t", "tilleta", false},
      {"[tq]illet", "qillet", true},
      {"[tq]illet", "millet", false},
      {"[!t]illet", "millet", true},
      {"[!t]illet", "tillet", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[-a]x", "-x", true},
      {"[a-]x", "-x", true},
      {"[]]x", "]x", true},
      {"[!]]x", "]x", false},
      {"[!]]x", "ax", true},
      {"[z-a]x", "mx", false},
      {"**", "tillet", true},
      {"**", "a/b/c", true},
      {"**", "", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"**/b", "b", true},
      {"**/b", "x/y/b", true},
      {"**/b", "xb", false},
      {"a/**", "a/x/y", true},
      {"a/**", "b/x", false},
      {"a/**/**/b", "a/x/b", true},
  };
  for (const auto& c : cases) {
    auto pattern = compile_window_pattern(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern.value().matches(c.label), c.matches) << c.pattern << " vs \"" << c.label << '"';
  }
}

// recursive is true only when a "**" component is present; a single '*' between slashes leaves it
// false.
TEST(CompileWindowPattern, RecordsWhetherThePatternIsRecursive) {
  EXPECT_TRUE(compile_window_pattern("a/**/b").value().recursive);
  EXPECT_TRUE(compile_window_pattern("**").value().recursive);
  EXPECT_FALSE(compile_window_pattern("a/*/b").value().recursive);
}

// Each error names the pattern and the 0-based position where the bad token starts, for example 1
// for "a**". "[]" counts as unclosed because its first ']' is taken literally.
TEST(CompileWindowPattern, RefusesMalformedPatterns) {
  static const struct {
    std::string_view pattern;
    std::string_view error;
  } cases[] = {
      {"***", "invalid window pattern `***` at position 0: wildcards are either regular `*` or recursive `**`"},
      {"a**", "invalid window pattern `a**` at position 1: recursive wildcards must form a single path component"},
      {"**b", "invalid window pattern `**b` at position 0: recursive wildcards must form a single path component"},
      {"[abc", "invalid window pattern `[abc` at position 0: unclosed character class"},
      {"x[!", "invalid window pattern `x[!` at position 1: unclosed character class"},
      {"[]", "invalid window pattern `[]` at position 0: unclosed character class"},
  };
  // ASSERT_FALSE stops the row before error() could be read from a success.
  for (const auto& c : cases) {
    auto pattern = compile_window_pattern(c.pattern);
    ASSERT_FALSE(pattern.ok()) << c.pattern;
    EXPECT_EQ(pattern.error(), c.error);
  }
}

}  // namespace
}  // namespace config
