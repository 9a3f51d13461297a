/*
 * Pins down DragTracking's rules for turning a primary press into a window drag. primary_pressed
 * records the anchor press, and request() then answers kNoPress, kClick, kNow or kOnMotion,
 * reading the pointer only while a press is held. moved() later begins a waiting drag on the first
 * held motion past the threshold. A release, a new press, a begun drag or page_gone each end the
 * held state.
 */
#include "drag_tracking.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

using Start = DragTracking::Start;

// The anchor most cases measure from: button 1 pressed at root point (100, 50).
constexpr PointerPress kPress{1, RootPoint{100, 50}, 4242};

// The pointer's position as the window would read it, counting how often it is read.
struct Pointer {
  std::optional<RootPoint> at;
  int reads = 0;
  // The returned function captures `this`, so the Pointer must outlive every call to it; each test
  // keeps it in scope for that.
  std::function<std::optional<RootPoint>()> reader() {
    return [this] {
      ++reads;
      return at;
    };
  }
};

// With no press or a released press, the answer comes without reading the pointer. A held press
// reads it: the named 3 px offset (2, 1) waits for motion, while the 4 px offset (3, -1) and a far
// move back start at once. An unknown pointer waits instead of failing.
TEST(DragTracking, ARequestStartsOnlyFromAHeldPressAndOnlyPastTheThreshold) {
  static const struct {
    const char* name;
    bool pressed;
    bool released;
    std::optional<RootPoint> pointer;
    Start start;
    bool pointer_read;
  } cases[] = {
      {"no press yet", false, false, RootPoint{200, 200}, Start::kNoPress, false},
      {"the press was released: a click", true, true, RootPoint{200, 200}, Start::kClick, false},
      {"held, the pointer where it was pressed", true, false, RootPoint{100, 50}, Start::kOnMotion, true},
      {"held, moved 3 px", true, false, RootPoint{102, 51}, Start::kOnMotion, true},
      {"held, moved 4 px", true, false, RootPoint{103, 49}, Start::kNow, true},
      {"held, moved back and up", true, false, RootPoint{90, 40}, Start::kNow, true},
      {"held, the pointer unknown", true, false, std::nullopt, Start::kOnMotion, true},
  };
  for (const auto& c : cases) {
    DragTracking drag;
    // A fresh tracker and pointer per case, so no press carries over from the previous case.
    Pointer pointer{c.pointer};
    if (c.pressed) drag.primary_pressed(kPress);
    if (c.released) drag.primary_released();
    EXPECT_EQ(drag.request(pointer.reader()), c.start) << c.name;
    EXPECT_EQ(pointer.reads > 0, c.pointer_read) << c.name;
  }
}

// The drag begins on the first held motion past the threshold and at most once. Starting from
// (100, 50): (101, 51) waits and (104, 50) begins, so begins_at is 1. A motion with the button up
// drops the wait for good, so even the far held move after it begins nothing.
TEST(DragTracking, AWaitingDragBeginsOnTheFirstMotionPastTheThresholdWithTheButtonHeld) {
  struct Motion {
    RootPoint at;
    bool held;
  };
  static const struct {
    const char* name;
    std::vector<Motion> motions;
    int begins_at;  // index of the motion that begins the drag, or -1
  } cases[] = {
      {"a small move, then far enough", {{{101, 51}, true}, {{104, 50}, true}, {{120, 60}, true}}, 1},
      {"straight past the threshold", {{{100, 54}, true}}, 0},
      {"the button let go while waiting drops the drag", {{{101, 50}, false}, {{130, 80}, true}}, -1},
      {"never far enough", {{{101, 51}, true}, {{99, 49}, true}, {{102, 51}, true}}, -1},
  };
  for (const auto& c : cases) {
    DragTracking drag;
    drag.primary_pressed(kPress);
    Pointer still{RootPoint{100, 50}};
    // Asserted first so each case really starts from a waiting drag.
    ASSERT_EQ(drag.request(still.reader()), Start::kOnMotion) << c.name;
    int began = -1;
    for (int i = 0; i < int(c.motions.size()); ++i) {
      if (drag.moved(c.motions[i].at, c.motions[i].held)) {
        EXPECT_EQ(began, -1) << c.name << ": the drag began twice";
        began = i;
      }
    }
    EXPECT_EQ(began, c.begins_at) << c.name;
  }
}

TEST(DragTracking, AfterADragBeginsOrThePageGoesNothingIsHeld) {
  // The window manager takes the pointer for the drag, so no release comes: the press is not held any more.
  DragTracking drag;
  drag.primary_pressed(kPress);
  Pointer far{RootPoint{110, 50}};
  ASSERT_EQ(drag.request(far.reader()), Start::kNow);
  // The window manager keeps the pointer once a drag has begun, so no release arrives. A second
  // request therefore sees the press as no longer held and answers kClick.
  EXPECT_EQ(drag.request(far.reader()), Start::kClick);
  EXPECT_FALSE(drag.moved(RootPoint{150, 50}, true));

  drag.primary_pressed(kPress);
  Pointer still{RootPoint{100, 50}};
  ASSERT_EQ(drag.request(still.reader()), Start::kOnMotion);
  // The waiting drag is dropped with the page, but the press stays recorded, so a later request
  // answers kClick rather than kNoPress.
  drag.page_gone();
  EXPECT_FALSE(drag.moved(RootPoint{150, 50}, true)) << "the waiting drag went with the page";
  EXPECT_EQ(drag.request(far.reader()), Start::kClick) << "the press stays recorded, not held";
}

// A release drops the waiting drag, and a new press both drops it and becomes the anchor. (302,
// 301) is only 3 px from the second press at (300, 300), so it waits although it is far from
// kPress; (304, 300) is 4 px away and begins the drag.
TEST(DragTracking, ANewPressOrAReleaseDropsTheWaitingDragAndTheLatestPressIsTheAnchor) {
  DragTracking drag;
  drag.primary_pressed(kPress);
  Pointer still{RootPoint{100, 50}};
  ASSERT_EQ(drag.request(still.reader()), Start::kOnMotion);
  drag.primary_released();
  EXPECT_FALSE(drag.moved(RootPoint{150, 50}, true)) << "released";

  drag.primary_pressed(kPress);
  ASSERT_EQ(drag.request(still.reader()), Start::kOnMotion);
  const PointerPress second{1, RootPoint{300, 300}, 5000};
  drag.primary_pressed(second);
  EXPECT_FALSE(drag.moved(RootPoint{310, 300}, true)) << "a new press drops the waiting drag";

  Pointer near_second{RootPoint{302, 301}};
  EXPECT_EQ(drag.request(near_second.reader()), Start::kOnMotion) << "measured from the latest press";
  EXPECT_TRUE(drag.moved(RootPoint{304, 300}, true));
  EXPECT_EQ(drag.press().button, second.button);
  EXPECT_EQ(drag.press().time, second.time);
  EXPECT_EQ(drag.press().at.x, second.at.x);
  EXPECT_EQ(drag.press().at.y, second.at.y);
}

}  // namespace
}  // namespace shell
