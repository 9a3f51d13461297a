/* Waits until a compositing manager owns the screen's _NET_WM_CM_S<n> selection (which is what GTK asks
 * before it draws a transparent window as transparent), or until the time is up.
 *
 *   bench_compositor_ready [TIMEOUT_MS]      exit status 0 once owned, 1 on time-out
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv) {
  const long timeout_ms = argc > 1 ? atol(argv[1]) : 10000;
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "bench_compositor_ready: cannot open the display\n");
    return 1;
  }
  char name[32];
  snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(display));
  const Atom selection = XInternAtom(display, name, False);
  const struct timespec step = {0, 10 * 1000000L};
  for (long waited = 0; waited <= timeout_ms; waited += 10) {
    if (XGetSelectionOwner(display, selection) != None) return 0;
    nanosleep(&step, NULL);
  }
  fprintf(stderr, "bench_compositor_ready: no compositing manager after %ld ms\n", timeout_ms);
  return 1;
}
