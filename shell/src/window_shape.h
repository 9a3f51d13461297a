// The bounding shape of a transparent window on a screen without a compositing manager: there the window's
// transparent pixels show black and, under some window managers, take the clicks, so the window is cut to the
// parts of its page that are drawn and take the pointer.
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "shell/window.h"

namespace shell {

// The region of the window (its own logical pixels) that covers `parts`: each part rounded outwards to whole
// pixels; parts with no area, or with a coordinate that is not a finite number, are left out.
cairo_region_t* interactive_region(const std::vector<PageRect>& parts);

// Cuts `window` to `parts` while `composited` is false and parts are known; makes it whole otherwise.
void apply_window_shape(GdkWindow* window, bool composited, const std::optional<std::vector<PageRect>>& parts);

}  // namespace shell
