/*
 * Turns a glob text into a flat token list in one left-to-right pass. '?' and a single '*' become
 * wildcard tokens and '**' becomes a recursive token. A bracketed class becomes a token carrying
 * its expanded character list, and anything else becomes a literal character. The pattern also
 * records its text and whether any recursive token appeared.
 */
#include "config/window_pattern.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace config {

using shell::GlobPattern;

namespace {

using Kind = GlobPattern::TokenKind;

shell::Error pattern_error(std::string_view text, std::size_t pos, std::string_view reason) {
  return shell::failure("invalid window pattern `" + std::string(text) + "` at position " + std::to_string(pos) + ": " +
                        std::string(reason));
}

// The characters listed between the brackets: single characters and ranges such as "a-z" (a range whose
// ends are reversed lists nothing); a dash first or last stands for itself.
std::string class_chars(std::string_view listed) {
  std::string chars;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // A range needs a character on each side of the dash: "a-c" expands to "abc", while a leading
    // or trailing dash is pushed as itself.
    if (i + 2 < listed.size() && listed[i + 1] == '-') {
      const auto lo = static_cast<unsigned char>(listed[i]);
      const auto hi = static_cast<unsigned char>(listed[i + 2]);
      // The counter is unsigned rather than char, so a range ending at byte 255 still stops; when
      // lo > hi the loop runs zero times.
      for (unsigned c = lo; c <= hi; ++c) chars.push_back(static_cast<char>(c));
      i += 2;
    } else {
      chars.push_back(listed[i]);
    }
  }
  return chars;
}

}  // namespace

shell::Result<GlobPattern> compile_window_pattern(std::string_view text) {
  GlobPattern pattern;
  pattern.text = std::string(text);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '?') {
      pattern.tokens.push_back({Kind::kAnyChar, {}});
      ++i;
    } else if (c == '*') {
      const std::size_t start = i;
      while (i < text.size() && text[i] == '*') ++i;
      const std::size_t count = i - start;
      // Runs of three or more stars, as in "a***", are refused at the position of the first '*'.
      if (count > 2) return pattern_error(text, start, "wildcards are either regular `*` or recursive `**`");
      if (count == 1) {
        pattern.tokens.push_back({Kind::kAnySequence, {}});
        continue;
      }
      const bool starts_component = start == 0 || text[start - 1] == '/';
      const bool ends_component = i == text.size() || text[i] == '/';
      if (!starts_component || !ends_component) {
        return pattern_error(text, start, "recursive wildcards must form a single path component");
      }
      if (i < text.size()) ++i;  // the separator belongs to the recursive wildcard
      if (pattern.tokens.empty() || pattern.tokens.back().kind != Kind::kAnyRecursiveSequence) {
        pattern.tokens.push_back({Kind::kAnyRecursiveSequence, {}});
      }
      pattern.recursive = true;
    } else if (c == '[') {
      const bool except = i + 1 < text.size() && text[i + 1] == '!';
      const std::size_t first = i + (except ? 2 : 1);
      // A `]` right after the opening bracket is listed, not the end of the class.
      const std::size_t close = first < text.size() ? text.find(']', first + 1) : std::string_view::npos;
      if (close == std::string_view::npos) return pattern_error(text, i, "unclosed character class");
      pattern.tokens.push_back(
          {except ? Kind::kAnyExcept : Kind::kAnyWithin, class_chars(text.substr(first, close - first))});
      i = close + 1;
    } else {
      pattern.tokens.push_back({Kind::kChar, std::string(1, c)});
      ++i;
    }
  }
  return pattern;
}

}  // namespace config
