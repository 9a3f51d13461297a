// Feeds arbitrary JSON to the region decoder: it must never crash or leak, succeed only for an array whose
// every element decoded, and leave what it decoded usable by the hit test.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clickthrough/region.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return -1;

  const auto decoded = clickthrough::decode_regions(value);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  if (!value.is_array() || decoded.value().size() != value.size()) std::abort();
  for (const auto& region : decoded.value()) {
    const bool corner = clickthrough::region_contains(region, region.x, region.y);
    const bool far_corner = clickthrough::region_contains(region, region.x + region.w, region.y + region.h);
    // A region of finite, non-negative size holds both of its corners.
    const bool sane = std::fabs(region.x) < 1e300 && std::fabs(region.y) < 1e300 && region.w >= 0 && region.w < 1e300 &&
                      region.h >= 0 && region.h < 1e300;
    if (sane && !(corner && far_corner)) std::abort();
  }
  return 0;
}
