#include "host/keep_topmost_while_focused.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/testing/stand_in_window.h"

namespace host {
namespace {

using shell::WindowEvent;
using shell::WindowEventKind;
using shell::testing::StandInWindow;

// Each case uses a fresh window, so always_on_top_calls holds only that case's calls. Repeated
// identical focus states are each sent again, with no deduplication.
TEST(KeepTopmostWhileFocused, AlwaysOnTopFollowsEveryFocusChange) {
  static const struct {
    const char* name;
    std::vector<WindowEvent> events;
    std::vector<bool> always_on_top;
  } cases[] = {
      {"focus lost", {{WindowEventKind::kFocused, false}}, {false}},
      {"focus gained", {{WindowEventKind::kFocused, true}}, {true}},
      {"lost then regained", {{WindowEventKind::kFocused, false}, {WindowEventKind::kFocused, true}}, {false, true}},
      {"the same state twice", {{WindowEventKind::kFocused, true}, {WindowEventKind::kFocused, true}}, {true, true}},
      {"other events",
       {{WindowEventKind::kResized},
        {WindowEventKind::kMoved},
        {WindowEventKind::kCloseRequested},
        {WindowEventKind::kDestroyed},
        {WindowEventKind::kScaleFactorChanged},
        {WindowEventKind::kThemeChanged},
        {WindowEventKind::kDragDrop},
        {WindowEventKind::kMoved, true}},
       {}},
      {"moves between focus changes",
       {{WindowEventKind::kFocused, false}, {WindowEventKind::kMoved}, {WindowEventKind::kResized, true}},
       {false}},
  };
  for (const auto& c : cases) {
    StandInWindow window("tillet");
    for (const auto& event : c.events) keep_topmost_while_focused(window, event);
    EXPECT_EQ(window.always_on_top_calls(), c.always_on_top) << c.name;
  }
}

// The failure is set before both events; each event still appears as exactly one call, so errors
// are swallowed rather than retried.
TEST(KeepTopmostWhileFocused, AFailedSetterIsIgnoredAndNotRetried) {
  StandInWindow window("tillet");
  window.fail(StandInWindow::Operation::kSetAlwaysOnTop, "the window is gone");
  keep_topmost_while_focused(window, {WindowEventKind::kFocused, false});
  keep_topmost_while_focused(window, {WindowEventKind::kFocused, true});
  EXPECT_EQ(window.always_on_top_calls(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace host
