// The bounding shape of a transparent window on a screen without a compositing manager: there the window's
// transparent pixels show black and, under some window managers, take the clicks, so the window is cut to the
// parts of its page that are drawn and take the pointer.
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "shell/window.h"

namespace shell {

// The region of the window (physical pixels, `scale` of them to a page pixel) that covers `parts`: each part
// rounded outwards to whole pixels; parts with no area, or with a coordinate that is not a finite number, are
// left out.
cairo_region_t* interactive_region(const std::vector<PageRect>& parts, int scale);

// Cuts `window` to `parts` while `composited` is false and parts are known; makes it whole otherwise. Does
// nothing on a display that is not X11 or has no shape extension.
void apply_window_shape(GdkWindow* window, bool composited, const std::optional<std::vector<PageRect>>& parts);

}  // namespace shell
