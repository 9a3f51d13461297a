// Absolute URLs with an authority ("http://localhost:5173/"). Kept on purpose: the released program contacts no
// development server, but the context parses its address at every start, so a malformed one fails the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace config {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> port;
  std::string rest;  // path, query and fragment; "/" when the text has none

  // The normalised text: scheme "://" host [":" port] rest.
  std::string text() const;
};

// Parses "scheme://host[:port][/path][?query][#fragment]"; fails with the reason otherwise.
shell::Result<Url> parse_url(std::string_view text);

}  // namespace config
