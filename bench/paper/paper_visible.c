/* Watches a window from outside, the way a screenshot sees it: finds the mapped window titled TITLE, grabs its
 * pixels with XGetImage over and over and counts the pixels of the paper's colour in each frame, until the count
 * has held still for a while or the time is up. Prints one JSON line:
 *
 *   {"samples": [[<ms since 1970>, <paper pixels>], ...]}      or      {"error": "..."}
 *
 * The driver finds the frames it wants in the samples (the first frame showing paper, the first showing all of
 * it). With --shots DIR it also writes the first frame with any paper and the last frame as DIR/first.ppm and
 * DIR/last.ppm (a frame that shows no paper yet is not kept). With --once it grabs one frame and stops.
 *
 *   bench_paper_visible TITLE [--timeout-ms N] [--shots DIR] [--once 1]
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A frame with fewer paper pixels than this shows no paper yet (the first step of the print-out shows about
 * 8000). */
enum { kSomePaper = 2000 };
/* The paper has finished appearing once its pixel count stayed within 1 % for this long. */
static const double kStillMs = 1200.0;

static int x_error_seen = 0;

static int on_x_error(Display *display, XErrorEvent *event) {
  (void)display;
  (void)event;
  x_error_seen = 1;
  return 0;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* The paper is off-white with a warm tint (#fbf9f4 under a grain that darkens it by up to about 8 %); the
 * printer's housing is a cooler, greener white and fails the tint test. */
static int is_paper(unsigned r, unsigned g, unsigned b) {
  return r >= 225 && g >= 222 && b >= 214 && r >= g && g >= b && r - b >= 2 && r - b <= 16;
}

static unsigned shift_of(unsigned long mask) {
  unsigned s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

/* Searches the tree under `parent` for a viewable window whose WM_NAME is `title`. */
static Window find_window(Display *display, Window parent, const char *title) {
  char *name = NULL;
  if (XFetchName(display, parent, &name) && name) {
    int match = strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(display, parent, &attributes) && attributes.map_state == IsViewable)
      return parent;
  }
  Window root, up, *children = NULL;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
  if (children) XFree(children);
  return found;
}

static int write_ppm(const char *dir, const char *name, const XImage *image) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE *out = fopen(path, "wb");
  if (!out) return 0;
  fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  const unsigned rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  for (int y = 0; y < image->height; ++y) {
    const unsigned *row = (const unsigned *)(image->data + (size_t)y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      unsigned char rgb[3] = {(unsigned char)(row[x] >> rs), (unsigned char)(row[x] >> gs),
                              (unsigned char)(row[x] >> bs)};
      fwrite(rgb, 1, 3, out);
    }
  }
  return fclose(out) == 0;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_paper_visible TITLE [--timeout-ms N] [--shots DIR] [--once 1]\n");
    return 2;
  }
  const char *title = argv[1];
  double timeout_ms = 20000;
  const char *shots = NULL;
  int once = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--timeout-ms") == 0) timeout_ms = atof(argv[i + 1]);
    if (strcmp(argv[i], "--shots") == 0) shots = argv[i + 1];
    if (strcmp(argv[i], "--once") == 0) once = atoi(argv[i + 1]);
  }
  const double end = now_ms() + timeout_ms;

  Display *display = NULL;
  while (!(display = XOpenDisplay(NULL)) && now_ms() < end) pause_ms(20);
  if (!display) {
    printf("{\"error\":\"cannot open the display\"}\n");
    return 1;
  }
  XSetErrorHandler(on_x_error);

  Window window = 0;
  while (!(window = find_window(display, DefaultRootWindow(display), title)) && now_ms() < end) pause_ms(5);
  if (!window) {
    printf("{\"error\":\"no window titled %s\"}\n", title);
    return 1;
  }

  size_t capacity = 4096, count = 0;
  double *times = malloc(capacity * sizeof *times);
  long *pixels = malloc(capacity * sizeof *pixels);
  XImage *first = NULL, *last = NULL;
  double still_since = 0;
  long still_count = -1;
  const char *error = NULL;

  while (now_ms() < end) {
    XWindowAttributes attributes;
    x_error_seen = 0;
    if (!XGetWindowAttributes(display, window, &attributes) || x_error_seen) {
      error = "the window went away";
      break;
    }
    XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    const double at = now_ms();
    if (!image || x_error_seen) {
      if (image) XDestroyImage(image);
      pause_ms(5);
      continue;
    }
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
      XDestroyImage(image);
      error = "frames are not 32-bit little-endian";
      break;
    }
    const unsigned rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
    long paper = 0;
    for (int y = 0; y < image->height; ++y) {
      const unsigned *row = (const unsigned *)(image->data + (size_t)y * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x)
        paper += is_paper((row[x] >> rs) & 255, (row[x] >> gs) & 255, (row[x] >> bs) & 255);
    }
    if (count == capacity) {
      capacity *= 2;
      times = realloc(times, capacity * sizeof *times);
      pixels = realloc(pixels, capacity * sizeof *pixels);
    }
    times[count] = at;
    pixels[count] = paper;
    ++count;

    if (paper >= kSomePaper && !first) {
      first = image;
    } else {
      if (last) XDestroyImage(last);
      last = image;
    }
    if (once) break;
    if (paper >= kSomePaper) {
      if (still_count < 0 || labs(paper - still_count) * 100 > still_count) {
        still_count = paper;
        still_since = at;
      } else if (at - still_since >= kStillMs) {
        break;
      }
    }
    pause_ms(4);
  }

  if (shots && first) write_ppm(shots, "first.ppm", first);
  if (shots && last) write_ppm(shots, "last.ppm", last);
  if (error) {
    printf("{\"error\":\"%s\"}\n", error);
    return 1;
  }
  printf("{\"samples\":[");
  for (size_t i = 0; i < count; ++i) printf("%s[%.1f,%ld]", i ? "," : "", times[i], pixels[i]);
  printf("]}\n");
  return 0;
}
