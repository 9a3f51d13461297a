#include <cstddef>
#include <string_view>
#include <vector>

#include "shell/app_context.h"

namespace shell {
namespace {

using Kind = GlobPattern::TokenKind;

bool in_class(const GlobPattern::Token& token, char c) { return token.chars.find(c) != std::string::npos; }

}  // namespace

bool GlobPattern::matches(std::string_view label) const {
  const std::size_t n = tokens.size();
  const std::size_t len = label.size();
  // rest[i] is true when tokens[t..] matches label[i..]; filled from the last token backwards.
  std::vector<char> rest(len + 1, 0);
  rest[len] = 1;  // no tokens left matches only the empty rest
  std::vector<char> next(len + 1);
  for (std::size_t t = n; t-- > 0;) {
    const Token& token = tokens[t];
    next.assign(len + 1, 0);
    switch (token.kind) {
      case Kind::kChar:
        for (std::size_t i = 0; i < len; ++i)
          next[i] = rest[i + 1] && !token.chars.empty() && label[i] == token.chars[0];
        break;
      case Kind::kAnyChar:
        for (std::size_t i = 0; i < len; ++i) next[i] = rest[i + 1];
        break;
      case Kind::kAnyWithin:
        for (std::size_t i = 0; i < len; ++i) next[i] = rest[i + 1] && in_class(token, label[i]);
        break;
      case Kind::kAnyExcept:
        for (std::size_t i = 0; i < len; ++i) next[i] = rest[i + 1] && !in_class(token, label[i]);
        break;
      case Kind::kAnySequence: {
        bool any = false;
        for (std::size_t i = len + 1; i-- > 0;) {
          any = any || rest[i];
          next[i] = any;
        }
        break;
      }
      case Kind::kAnyRecursiveSequence: {
        // Zero or more whole path components: the rest starts here or just after a later separator; at the
        // end of the pattern it takes everything that is left.
        if (t + 1 == n) {
          next.assign(len + 1, 1);
          break;
        }
        bool any = false;
        for (std::size_t i = len + 1; i-- > 0;) {
          next[i] = rest[i] || any;
          if (i > 0 && label[i - 1] == '/' && rest[i]) any = true;
        }
        break;
      }
    }
    rest.swap(next);
  }
  return rest[0];
}

}  // namespace shell
