#include "store/utf8.h"

#include <glib.h>

#include <cstddef>

namespace store {
namespace {

// Length of the longest prefix of `s` that GLib accepts as UTF-8. GLib also stops at a NUL byte, which is
// well-formed UTF-8 (U+0000), so the byte at the returned length may be a NUL rather than an ill-formed one.
std::size_t valid_prefix(std::string_view s) {
  const gchar* end = s.data();
  g_utf8_validate_len(s.data(), s.size(), &end);
  return static_cast<std::size_t>(end - s.data());
}

// Length of the maximal ill-formed subpart that `s` starts with: the lead byte and the continuation bytes that
// could still have completed it. Only called where GLib found no well-formed sequence.
std::size_t ill_formed_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  std::size_t k = 1;
  for (; k <= need && k < s.size(); ++k) {
    if (byte(k) < (k == 1 ? low : 0x80) || byte(k) > (k == 1 ? high : 0xBF)) break;
  }
  return k;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = valid_prefix(bytes);
    if (n == bytes.size()) return true;
    if (bytes[n] != '\0') return false;
    bytes.remove_prefix(n + 1);
  }
  return true;
}

// Not g_utf8_make_valid: it puts one U+FFFD for every ill-formed byte (and for every NUL), not one for each
// maximal ill-formed subpart.
std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = valid_prefix(bytes);
    text.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (bytes.empty()) break;
    if (bytes[0] == '\0') {
      text.push_back('\0');
      bytes.remove_prefix(1);
    } else {
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(ill_formed_length(bytes));
    }
  }
  return text;
}

}  // namespace store
