/*
 * Queries the X server's time through GDK, falling back when there is no X11 window.
 */
#include "x11_time.h"

#include <gdk/gdkx.h>

namespace shell {

guint32 x11_server_time(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

}  // namespace shell
