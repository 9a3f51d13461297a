#include "window_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <limits>

namespace shell {
namespace {

// Window coordinates are 16-bit on the X server; a rectangle is clamped to them.
constexpr double kFarthest = std::numeric_limits<short>::max();

double clamped(double v) { return std::fmax(-kFarthest, std::fmin(kFarthest, v)); }

}  // namespace

cairo_region_t* interactive_region(const std::vector<PageRect>& parts, int scale) {
  cairo_region_t* region = cairo_region_create();
  for (const PageRect& part : parts) {
    if (!std::isfinite(part.x) || !std::isfinite(part.y) || !std::isfinite(part.w) || !std::isfinite(part.h)) continue;
    if (part.w <= 0 || part.h <= 0) continue;
    const double left = std::floor(clamped(part.x * scale)), top = std::floor(clamped(part.y * scale));
    const double right = std::ceil(clamped((part.x + part.w) * scale));
    const double bottom = std::ceil(clamped((part.y + part.h) * scale));
    if (right <= left || bottom <= top) continue;
    const cairo_rectangle_int_t rect{int(left), int(top), int(right - left), int(bottom - top)};
    cairo_region_union_rectangle(region, &rect);
  }
  return region;
}

// Straight through the X shape extension, not gdk_window_shape_combine_region: a window that GDK knows to be
// shaped had the top 256 rows of its page drawn black (GTK 3.24, Xvfb with openbox).
void apply_window_shape(GdkWindow* window, bool composited, const std::optional<std::vector<PageRect>>& parts) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) return;
  const ::Window xid = GDK_WINDOW_XID(window);
  if (composited || !parts) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  cairo_region_t* region = interactive_region(*parts, gdk_window_get_scale_factor(window));
  std::vector<XRectangle> rects(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
  for (std::size_t i = 0; i < rects.size(); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, int(i), &r);
    rects[i] = XRectangle{static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                          static_cast<unsigned short>(r.height)};
  }
  // cairo's rectangles come in bands from top to bottom, each band from left to right.
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, YXBanded);
  cairo_region_destroy(region);
}

}  // namespace shell
