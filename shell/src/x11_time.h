// The X server's current time, kept apart because Xlib's headers define macros (Status) that clash with ours.
#pragma once

#include <gdk/gdk.h>

namespace shell {

// The server time for requests that need a recent user time; GDK_CURRENT_TIME off X11 or without a window.
guint32 x11_server_time(GdkWindow* window);

}  // namespace shell
