// A window of the application with its one web view, as the program sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

struct PhysicalPosition {
  std::int32_t x;
  std::int32_t y;
};

struct CursorPosition {
  double x;
  double y;
};

enum class WindowEventKind {
  kFocused,  // `focused` tells whether the window gained (true) or lost (false) the keyboard focus
  kResized,
  kMoved,
  kCloseRequested,
  kDestroyed,
  kScaleFactorChanged,
  kThemeChanged,
  kDragDrop,
  // The page's renderer ended unexpectedly and the page is being loaded again: whatever the old page asked of
  // the native side (regions, pass-through) is void. Dispatched before the new page starts loading.
  kPageReloaded,
};

// A rectangle of the page, in page (CSS) pixels from the web view's top-left corner.
struct PageRect {
  double x;
  double y;
  double w;
  double h;
};

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;
};

using WindowEventListener = std::function<void(const WindowEvent&)>;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Mouse pass-through for the whole window. Any thread: off the main thread the change is posted to the
  // main loop and not waited for; fails when it cannot be posted.
  virtual Status set_ignore_cursor_events(bool ignore) = 0;

  // REQUIRES: main thread.
  virtual Status set_always_on_top(bool on) = 0;

  // Readings in physical pixels (the scale factor is physical pixels per page pixel). Any thread: off the
  // main thread the main loop answers and the wait is bounded; a loop that does not answer in time (busy or
  // stopped) makes the reading fail, never hang or give a stale value. The main loop answers the outer position
  // and the scale factor from what it kept at the window's latest configure, map and scale change, so only the
  // cursor position asks the X server.
  virtual Result<CursorPosition> cursor_position() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<double> scale_factor() = 0;

  // REQUIRES: main thread.
  virtual Status start_dragging() = 0;
  virtual Status toggle_maximize() = 0;

  // Raises the window above the others and gives it the keyboard focus. Any thread: posted to the main loop
  // and not waited for; fails when it cannot be posted.
  virtual Status present() = 0;

  // The parts of the page that are drawn and take the pointer, as the page reported them last. While the screen
  // has no compositing manager, a transparent window is cut to them, so that the desktop shows, and takes the
  // clicks, everywhere else; with one, the window is whole. REQUIRES: main thread.
  virtual void set_interactive_parts(const std::vector<PageRect>& parts) { (void)parts; }

  // Adds a listener of this window's events. The addition is posted to the main loop and takes effect when
  // the loop handles it; returns false when it could not be posted. Listeners run on the main thread.
  virtual bool add_event_listener(WindowEventListener listener) = 0;
};

}  // namespace shell
