/*
 * Parses a version by cutting pieces off from the right. Everything after the first '+' is build
 * metadata, then everything after the first '-' of what remains is the pre-release, and the rest
 * must be exactly three dot-separated numbers. Each piece is checked as it is cut off, so the
 * first fault found is the one reported, with the whole text quoted in the message.
 */
#include "config/semantic_version.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace config {

using shell::PackageInfo;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

shell::Error version_error(std::string_view text, std::string_view reason) {
  return shell::failure("invalid version `" + std::string(text) + "`: " + std::string(reason));
}

// One numeric part: digits only, no leading zero, fits 64 bits.
shell::Result<std::uint64_t> parse_number(std::string_view text, std::string_view part, std::string_view name) {
  // An empty part comes from adjacent dots or from a dot at either end, as in "1..2" or ".1.2".
  if (part.empty()) return version_error(text, "empty " + std::string(name) + " version number");
  std::uint64_t value = 0;
  for (char c : part) {
    if (!is_digit(c)) return version_error(text, "unexpected character in " + std::string(name) + " version number");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying: value * 10 + digit stays within 64 bits exactly when value ≤
    // (max − digit) / 10, so no step wraps around.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return version_error(text, std::string(name) + " version number is too large");
    }
    value = value * 10 + digit;
  }
  // Tested after the digit loop, so "0x" reports a bad character and "01" a leading zero; a lone
  // "0" passes.
  if (part.size() > 1 && part[0] == '0') {
    return version_error(text, std::string(name) + " version number has a leading zero");
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones of the pre-release carry no leading zero.
shell::Status check_identifiers(std::string_view text, std::string_view part, std::string_view name,
                                bool numeric_without_leading_zero) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    // With no further dot the identifier runs to the end; "rc.1" yields "rc" and then "1".
    const std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty()) return version_error(text, "empty identifier in " + std::string(name));
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) return version_error(text, "unexpected character in " + std::string(name));
      numeric = numeric && is_digit(c);
    }
    // Only pre-release identifiers are held to this rule; build metadata may keep "001".
    if (numeric_without_leading_zero && numeric && id.size() > 1 && id[0] == '0') {
      return version_error(text, "numeric identifier in " + std::string(name) + " has a leading zero");
    }
    if (dot == std::string_view::npos) return shell::success();
    start = dot + 1;
  }
}

}  // namespace

shell::Result<PackageInfo::Version> parse_semantic_version(std::string_view text) {
  PackageInfo::Version version;
  std::string_view core = text;
  // The first '+' ends the version proper, so any '-' after it belongs to the build metadata:
  // "1.0.0+b-1" has no pre-release.
  const std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (auto ok = check_identifiers(text, version.build, "build metadata", false); !ok)
      return shell::failure(ok.error());
  }
  // The first '-' starts the pre-release, and later dashes stay in it as identifier characters, as
  // in "1.0.0-x-y".
  const std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (auto ok = check_identifiers(text, version.pre_release, "pre-release", true); !ok)
      return shell::failure(ok.error());
  }
  const std::size_t dot1 = core.find('.');
  const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || core.find('.', dot2 + 1) != std::string_view::npos) {
    return version_error(text, "expected major.minor.patch");
  }
  auto major = parse_number(text, core.substr(0, dot1), "major");
  if (!major) return shell::failure(major.error());
  auto minor = parse_number(text, core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return shell::failure(minor.error());
  auto patch = parse_number(text, core.substr(dot2 + 1), "patch");
  if (!patch) return shell::failure(patch.error());
  version.major = major.value();
  version.minor = minor.value();
  version.patch = patch.value();
  return version;
}

}  // namespace config
