/*
 * Tests Region helpers: the text used in decoder messages, and region_contains, whose point test
 * includes all four edges and rejects negative sizes and NaN.
 */
#include "clickthrough/region.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace clickthrough {
namespace {

TEST(RegionExpectedText, NamesTheStruct) {
  // The helper appends to the string it is given, so the prefix stays in front.
  std::string sink = "expected ";
  region_expected_text(sink);
  EXPECT_EQ(sink, "expected struct Region");
}

// The next representable double above or below v, used to place a point a hair past an edge.
double above(double v) { return std::nextafter(v, std::numeric_limits<double>::infinity()); }
double below(double v) { return std::nextafter(v, -std::numeric_limits<double>::infinity()); }

TEST(RegionContains, EdgesInsideAndBeyond) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Region box{10, 20, 30, 40};  // right edge 40, bottom edge 60
  // Cases pin closed edges on every side. A zero-size region hits only its exact corner. A
  // negative width or height never hits, even inside the mirrored box. A NaN in either the point
  // or the region misses.
  static const struct {
    const char* name;
    Region region;
    double x, y;
    bool hit;
  } cases[] = {
      {"middle", box, 25, 40, true},
      {"top-left corner", box, 10, 20, true},
      {"right edge", box, 40, 40, true},
      {"bottom edge", box, 25, 60, true},
      {"bottom-right corner", box, 40, 60, true},
      {"a hair beyond the right edge", box, above(40), 40, false},
      {"a hair beyond the bottom edge", box, 25, above(60), false},
      {"a hair left of the left edge", box, below(10), 40, false},
      {"a hair above the top edge", box, 25, below(20), false},
      {"fractional edges", Region{0.5, 0.25, 100.75, 10.5}, 101.25, 10.75, true},
      {"negative width at its x", Region{10, 20, -5, 40}, 10, 30, false},
      {"negative width inside its mirror", Region{10, 20, -5, 40}, 7, 30, false},
      {"negative height at its y", Region{10, 20, 30, -1}, 20, 20, false},
      {"zero size at its corner", Region{5, 5, 0, 0}, 5, 5, true},
      {"zero size a hair right", Region{5, 5, 0, 0}, above(5), 5, false},
      {"zero size a hair above", Region{5, 5, 0, 0}, 5, below(5), false},
      {"NaN cursor x", box, kNaN, 40, false},
      {"NaN cursor y", box, 25, kNaN, false},
      {"NaN region x", Region{kNaN, 20, 30, 40}, 25, 40, false},
      {"NaN region height", Region{10, 20, 30, kNaN}, 25, 40, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(region_contains(c.region, c.x, c.y), c.hit) << c.name;
  }
}

}  // namespace
}  // namespace clickthrough
