/*
 * Tests the pass-through watcher. cursor_to_page turns screen cursor readings into page
 * coordinates. watcher_pass runs one check: it reads the cursor, outer position and scale from the
 * window and tests the point against the stored regions; on a hit while pass-through is on, it
 * switches pass-through off and tells the page. The fixture registers a ClickThrough and seeds
 * readings that put the cursor at page (20, 40); it can also check from another thread whether the
 * region lock is free. Each outcome of a pass is a WatcherPass value, and the last test runs the
 * real detached thread body until it switches.
 */
#include "clickthrough/pass_through_watcher.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"

namespace clickthrough {
namespace {

using shell::Json;
using shell::testing::StandInApp;
using shell::testing::StandInWindow;

// The expected values follow (cursor - outer) / scale: (130-100)/1.5 = 20 and (260-200)/1.5 = 40,
// while (90.5-100)/2 = -4.75 gives a negative point for a cursor left of the window.
TEST(CursorToPage, ConvertsPhysicalScreenPixelsToPagePixels) {
  static const struct {
    const char* name;
    shell::CursorPosition cursor;
    shell::PhysicalPosition outer;
    double scale;
    double x, y;
  } cases[] = {
      {"scale 1.5", {130, 260}, {100, 200}, 1.5, 20, 40},
      {"scale 1, window partly off screen", {0, 0}, {-50, -10}, 1.0, 50, 10},
      {"scale 2, cursor left of and above the window", {90.5, 190}, {100, 200}, 2.0, -4.75, -5},
  };
  for (const auto& c : cases) {
    const PagePoint page = cursor_to_page(c.cursor, c.outer, c.scale);
    EXPECT_DOUBLE_EQ(page.x, c.x) << c.name;
    EXPECT_DOUBLE_EQ(page.y, c.y) << c.name;
  }
}

// The readings of the scale-1.5 example put the cursor at page (20, 40).
class WatcherPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_window(window_);
    ASSERT_TRUE(app_.state().manage(click_through_type_key(), state_, release_click_through));
    window_->set_scale(1.5);
    window_->set_outer(shell::PhysicalPosition{100, 200});
    window_->set_cursor(shell::CursorPosition{130, 260});
    state_->enabled = true;
  }

  // Whether another thread can take the region lock right now.
  bool region_lock_free() {
    // try_lock runs on another thread because try_lock on a std::mutex the calling thread already
    // owns is undefined; the answer says whether any thread holds regions_mu at that moment.
    return std::async(std::launch::async,
                      [this] {
                        const bool taken = state_->regions_mu.try_lock();
                        if (taken) state_->regions_mu.unlock();
                        return taken;
                      })
        .get();
  }

  StandInApp app_;
  std::shared_ptr<StandInWindow> window_ = std::make_shared<StandInWindow>("tillet");
  // Owned by the app's registry once SetUp registers it.
  ClickThrough* state_ = new ClickThrough;
};

// The three readings a pass makes, in the order the window records them.
const std::vector<std::string> kReadings = {"cursor", "outer", "scale"};

TEST_F(WatcherPassTest, EndsThePassWithoutSwitching) {
  const Region under_cursor{10, 30, 10, 10};  // its bottom-right corner is (20, 40)
  // Ends at x 19.5, just short of the cursor's 20, so it misses.
  const Region elsewhere{0, 0, 19.5, 500};
  static const shell::Error kFailed{"the main loop did not answer in time"};
  struct Case {
    const char* name;
    bool enabled;
    const char* window_label;  // nullptr: no window at all
    int failing_reading;       // 0 none, 1 cursor, 2 outer, 3 scale
    std::vector<Region> regions;
    WatcherPass outcome;
    std::vector<std::string> calls;
  };
  // Each row pins where a pass stops: the flag and window checks come before any reading, all
  // three readings are taken even when one fails, and the region check comes last.
  const Case cases[] = {
      {"pass-through off", false, "tillet", 0, {under_cursor}, WatcherPass::kPassThroughOff, {}},
      {"no window", true, nullptr, 0, {under_cursor}, WatcherPass::kNoWindow, {}},
      {"no window labelled tillet", true, "other", 0, {under_cursor}, WatcherPass::kNoWindow, {}},
      {"cursor reading failed", true, "tillet", 1, {under_cursor}, WatcherPass::kReadingFailed, kReadings},
      {"outer position reading failed", true, "tillet", 2, {under_cursor}, WatcherPass::kReadingFailed, kReadings},
      {"scale reading failed", true, "tillet", 3, {under_cursor}, WatcherPass::kReadingFailed, kReadings},
      {"empty region list", true, "tillet", 0, {}, WatcherPass::kNoRegions, kReadings},
      {"cursor outside every region",
       true,
       "tillet",
       0,
       {elsewhere, Region{21, 0, 5, 5}},
       WatcherPass::kMiss,
       kReadings},
  };
  for (const auto& c : cases) {
    // An empty label stands for the no-window rows; that window is never added, so its call list
    // stays empty.
    auto window = std::make_shared<StandInWindow>(c.window_label ? c.window_label : "");
    window->set_scale(1.5);
    window->set_outer(shell::PhysicalPosition{100, 200});
    window->set_cursor(shell::CursorPosition{130, 260});
    if (c.failing_reading == 1) window->fail(StandInWindow::Operation::kCursorPosition, kFailed.message);
    if (c.failing_reading == 2) window->fail(StandInWindow::Operation::kOuterPosition, kFailed.message);
    if (c.failing_reading == 3) window->fail(StandInWindow::Operation::kScaleFactor, kFailed.message);
    // Dropping the fixture's window makes each row see only its own.
    app_.close_windows();
    if (c.window_label) app_.add_window(window);
    state_->enabled = c.enabled;
    state_->regions = c.regions;

    EXPECT_EQ(watcher_pass(app_), c.outcome) << c.name;
    EXPECT_EQ(window->calls(), c.calls) << c.name;
    // No row ends in a hit, so none changes the flag or emits an event.
    EXPECT_EQ(state_->enabled.load(), c.enabled) << c.name;
    EXPECT_TRUE(app_.events().empty()) << c.name;
  }
}

TEST_F(WatcherPassTest, AHitSwitchesPassThroughOffAndTellsThePage) {
  // Only the second and third regions contain (20, 40), the second by its bottom-right corner; two
  // hits still make a single switch.
  state_->regions = {{0, 0, 5, 5}, {10, 30, 10, 10}, {15, 35, 10, 10}};
  std::vector<bool> lock_free_at_call;
  // The hook runs on each reading and on the window call, recording whether the region lock was
  // free at that moment.
  window_->on_call([&] { lock_free_at_call.push_back(region_lock_free()); });

  EXPECT_EQ(watcher_pass(app_), WatcherPass::kHit);
  EXPECT_EQ(window_->calls(), (std::vector<std::string>{"cursor", "outer", "scale", "ignore:false"}));
  EXPECT_FALSE(state_->enabled.load());
  EXPECT_EQ(app_.events(), (std::vector<std::pair<std::string, Json>>{{"click-through", Json(false)}}));
  // Neither a reading nor the window call happens under the region lock.
  EXPECT_EQ(lock_free_at_call, std::vector<bool>(4, true));

  // Pass-through is now off: the next pass does nothing.
  EXPECT_EQ(watcher_pass(app_), WatcherPass::kPassThroughOff);
  // A pass with pass-through off makes no readings, so the count stays at four.
  EXPECT_EQ(window_->calls().size(), 4u);
}

TEST_F(WatcherPassTest, AHitAfterThePageSwitchedOffChangesNothing) {
  state_->regions = {{10, 30, 10, 10}};
  // The page switches pass-through off while the watcher waits for its readings.
  window_->on_call([this] { state_->enabled = false; });
  // A hit is still reported, but with the flag already cleared the pass makes no window call and
  // emits nothing.
  EXPECT_EQ(watcher_pass(app_), WatcherPass::kHit);
  EXPECT_EQ(window_->calls(), kReadings);
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(WatcherPassTest, AFailedSwitchIsDiscarded) {
  state_->regions = {{10, 30, 10, 10}};
  window_->fail(StandInWindow::Operation::kSetIgnoreCursorEvents, "cannot post to the main loop");
  // A failed switch is not reflected in the outcome: the flag stays off and no event goes out.
  EXPECT_EQ(watcher_pass(app_), WatcherPass::kHit);
  EXPECT_FALSE(state_->enabled.load());
  EXPECT_TRUE(app_.events().empty());
}

TEST(WatcherPass, WithoutRegisteredStateDoesNothing) {
  StandInApp app;
  auto window = std::make_shared<StandInWindow>("tillet");
  app.add_window(window);
  // Without a registered state the pass stops before any window reading.
  EXPECT_EQ(watcher_pass(app), WatcherPass::kNoState);
  EXPECT_TRUE(window->calls().empty());
}

// The real thread body: detached and never stopped, so it keeps its own handle of a stand-in app for the rest
// of the test process.
TEST(WatcherThread, SwitchesPassThroughOffOnceTheCursorIsOverARegion) {
  auto app = std::make_shared<StandInApp>();
  auto window = std::make_shared<StandInWindow>("tillet");
  app->add_window(window);
  // The cursor starts far outside the region, which spans 10 to 30 on each axis.
  window->set_cursor(shell::CursorPosition{500, 500});
  auto* state = new ClickThrough;
  state->regions = {{10, 10, 20, 20}};
  state->enabled = true;
  ASSERT_TRUE(app->state().manage(click_through_type_key(), state, release_click_through));

  std::thread(watcher_thread_entry, app).detach();

  // One ten-second deadline bounds every wait, so a thread that never switches fails the test
  // instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto wait_until = [&](auto done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  // Passes run while the cursor is away from the region, and none of them switches.
  ASSERT_TRUE(wait_until([&] { return window->calls().size() >= 6; }));
  EXPECT_TRUE(state->enabled.load());

  // (20, 20) lies inside the region, so a following pass switches off and emits.
  window->set_cursor(shell::CursorPosition{20, 20});
  ASSERT_TRUE(wait_until([&] { return !app->events().empty(); }));
  EXPECT_FALSE(state->enabled.load());
  EXPECT_EQ(app->events(), (std::vector<std::pair<std::string, Json>>{{"click-through", Json(false)}}));
  // Exactly one window switch: once pass-through is off, later passes stop before reaching the
  // window.
  EXPECT_EQ(window->ignore_cursor_events_calls().size(), 1u);
}

}  // namespace
}  // namespace clickthrough
