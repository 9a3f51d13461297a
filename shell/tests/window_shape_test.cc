#include "window_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

namespace shell {
namespace {

using Box = std::array<int, 4>;  // x, y, width, height

std::vector<Box> rectangles(const std::vector<PageRect>& parts, int scale) {
  cairo_region_t* region = interactive_region(parts, scale);
  std::vector<Box> list;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    list.push_back({r.x, r.y, r.width, r.height});
  }
  cairo_region_destroy(region);
  return list;
}

// A part is rounded outwards, so no pixel of it is cut; parts without area or with a coordinate that is no
// finite number are left out; the scale turns page pixels into the window's own.
TEST(InteractiveRegion, CoversEveryPixelOfEachPartAndLeavesOutPartsWithoutArea) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  static const struct {
    const char* name;
    std::vector<PageRect> parts;
    int scale;
    std::vector<Box> expected;
  } cases[] = {
      {"fractions round outwards", {{57.75, 29.67, 344.49, 575.65}}, 1, {{57, 29, 346, 577}}},
      {"whole pixels stay", {{47, 14, 366, 26}}, 1, {{47, 14, 366, 26}}},
      {"scale two", {{10.5, 20, 30, 40}}, 2, {{21, 40, 60, 80}}},
      {"zero and negative sizes", {{1, 1, 0, 5}, {1, 1, 5, -1}}, 1, {}},
      {"not a number, infinite", {{kNaN, 1, 5, 5}, {1, 1, kInf, 5}}, 1, {}},
      {"far outside is clamped", {{-1e9, 0, 2e9, 10}}, 1, {{-32767, 0, 65534, 10}}},
      {"nothing", {}, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rectangles(c.parts, c.scale), c.expected) << c.name;
}

TEST(InteractiveRegion, OverlappingPartsMakeOneRegion) {
  const std::vector<Box> one = {{0, 0, 15, 10}};
  EXPECT_EQ(rectangles({{0, 0, 10, 10}, {5, 0, 10, 10}}, 1), one);
}

}  // namespace
}  // namespace shell
