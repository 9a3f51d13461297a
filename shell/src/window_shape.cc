#include "window_shape.h"

#include <cmath>
#include <limits>

namespace shell {
namespace {

// Window coordinates are 16-bit on the X server; a page rectangle is clamped to them.
constexpr double kFarthest = std::numeric_limits<short>::max();

double clamped(double v) { return std::fmax(-kFarthest, std::fmin(kFarthest, v)); }

}  // namespace

cairo_region_t* interactive_region(const std::vector<PageRect>& parts) {
  cairo_region_t* region = cairo_region_create();
  for (const PageRect& part : parts) {
    if (!std::isfinite(part.x) || !std::isfinite(part.y) || !std::isfinite(part.w) || !std::isfinite(part.h)) continue;
    if (part.w <= 0 || part.h <= 0) continue;
    const double left = std::floor(clamped(part.x)), top = std::floor(clamped(part.y));
    const double right = std::ceil(clamped(part.x + part.w)), bottom = std::ceil(clamped(part.y + part.h));
    if (right <= left || bottom <= top) continue;
    const cairo_rectangle_int_t rect{int(left), int(top), int(right - left), int(bottom - top)};
    cairo_region_union_rectangle(region, &rect);
  }
  return region;
}

void apply_window_shape(GdkWindow* window, bool composited, const std::optional<std::vector<PageRect>>& parts) {
  if (!window) return;
  if (composited || !parts) {
    gdk_window_shape_combine_region(window, nullptr, 0, 0);
    return;
  }
  cairo_region_t* region = interactive_region(*parts);
  gdk_window_shape_combine_region(window, region, 0, 0);
  cairo_region_destroy(region);
}

}  // namespace shell
