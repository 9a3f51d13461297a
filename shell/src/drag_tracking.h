// When the page's drag request moves the window: from the latest primary-button press, only while that button
// is still held (a press already released was a click, and a drag then would stick the window to the pointer),
// and only once the pointer has moved a few pixels away from the press. Platform-free; the window feeds it its
// pointer events and begins the move drag when told.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace shell {

// A point on the screen, in the window system's root coordinates (logical pixels).
struct RootPoint {
  double x = 0;
  double y = 0;
};

// A pointer press as the window system reported it.
struct PointerPress {
  unsigned button = 0;
  RootPoint at;
  std::uint32_t time = 0;
};

class DragTracking {
 public:
  // How far (|dx| + |dy|, logical pixels) the pointer moves from the press with the button held before a drag
  // starts.
  static constexpr double kThreshold = 4.0;

  enum class Start {
    kNoPress,   // no primary press recorded: there is nothing to start the drag from
    kClick,     // the press was released already: no drag
    kNow,       // begin the move drag from press() now
    kOnMotion,  // begin it once the pointer moves past the threshold with the button held (see moved)
  };

  // The primary button went down: the anchor of the next drag. A drag waiting for motion is dropped.
  void primary_pressed(const PointerPress& press);

  // The primary button went up: a drag waiting for motion is dropped.
  void primary_released();

  // The page asks for a drag. `pointer` tells where the pointer is now (nullopt when unknown); it is asked only
  // while the press is held.
  Start request(const std::function<std::optional<RootPoint>()>& pointer);

  // The pointer moved to `at`, with the primary button held or not. True when a waiting drag begins now.
  bool moved(RootPoint at, bool primary_held);

  // The page that asked is gone: nothing is held or waiting any more. The press itself stays recorded.
  void page_gone();

  // REQUIRES: a press was recorded (request did not answer kNoPress).
  const PointerPress& press() const { return *press_; }

 private:
  bool past_threshold(RootPoint at) const;
  void begin();

  std::optional<PointerPress> press_;
  bool held_ = false;
  bool waiting_ = false;
};

}  // namespace shell
