// The window icon's pixels, rendered from packaging/quillet.svg when the program is built.
#pragma once

#include <cstdint>
#include <span>

namespace config {

inline constexpr std::uint32_t kWindowIconSize = 32;

// kWindowIconSize² pixels, row by row, 8-bit red, green, blue and (not premultiplied) alpha.
std::span<const std::uint8_t> window_icon_pixels();

}  // namespace config
