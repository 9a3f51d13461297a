#include "host/setup_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "clickthrough/click_through.h"
#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"

namespace host {
namespace {

using clickthrough::Region;
using shell::testing::ProcessExit;
using shell::testing::StandInApp;
using shell::testing::StandInWindow;

// What the stand-in watcher start saw.
struct SpawnRecord {
  int calls = 0;
  shell::AppHandle app;
  // Counts the window lookups already made when the watcher starts, so a test can prove that the
  // watcher started first.
  std::size_t lookups_before = 0;
  bool fail = false;
};
SpawnRecord spawned;

shell::Status record_spawn(shell::AppHandle app) {
  ++spawned.calls;
  // The cast holds only because each test passes a StandInApp.
  spawned.lookups_before = static_cast<StandInApp&>(*app).looked_up().size();
  spawned.app = std::move(app);
  // The call is recorded before the failure is returned, so a failing start still shows up in
  // `spawned`.
  if (spawned.fail) return shell::failure("Resource temporarily unavailable");
  return shell::success();
}

class SetupAppTest : public ::testing::Test {
 protected:
  void SetUp() override { spawned = {}; }
  // Clearing `spawned` releases its copy of the application handle, so no copy outlives the test.
  void TearDown() override { spawned = {}; }
  std::shared_ptr<StandInApp> app = std::make_shared<StandInApp>();
};

TEST_F(SetupAppTest, StartsTheWatcherThenListensToTheFocusOfTillet) {
  auto window = std::make_shared<StandInWindow>("tillet");
  app->add_window(window);

  ASSERT_TRUE(setup_app_with(app, &record_spawn).ok());

  EXPECT_EQ(spawned.calls, 1);
  EXPECT_EQ(spawned.app, app) << "the watcher owns a copy of the application handle";
  EXPECT_EQ(spawned.lookups_before, 0u) << "the watcher starts before the window is looked up";
  EXPECT_EQ(app->looked_up(), (std::vector<std::string>{"tillet"}));
  ASSERT_EQ(window->listeners().size(), 1u);

  window->listeners()[0]({shell::WindowEventKind::kFocused, false});
  window->listeners()[0]({shell::WindowEventKind::kMoved});
  window->listeners()[0]({shell::WindowEventKind::kFocused, true});
  // Three events give two calls: focus lost gives false, the move adds nothing, and focus gained
  // gives true.
  EXPECT_EQ(window->always_on_top_calls(), (std::vector<bool>{false, true}));

  // The listener holds its own handle of the window.
  std::weak_ptr<StandInWindow> weak = window;
  // After both the application and the test drop their references, only the listener's captured
  // copy keeps the window alive.
  app->close_windows();
  window.reset();
  EXPECT_FALSE(weak.expired());
  // Dropping the listener releases that handle.
  weak.lock()->drop_listeners();
  EXPECT_TRUE(weak.expired());
}

TEST_F(SetupAppTest, WhenThePageIsLoadedAgainTheListenerForgetsItsRegionsAndSwitchesPassThroughOff) {
  auto* state = new clickthrough::ClickThrough();
  // The test never deletes `state`; release_click_through is handed to the state manager along
  // with it.
  ASSERT_TRUE(app->state().manage(clickthrough::click_through_type_key(), state, &clickthrough::release_click_through));
  state->regions = {Region{0, 0, 460, 120}, Region{40, 120, 380, 600}};
  state->enabled = true;
  auto window = std::make_shared<StandInWindow>("tillet");
  app->add_window(window);
  ASSERT_TRUE(setup_app_with(app, &record_spawn).ok());
  ASSERT_EQ(window->listeners().size(), 1u);
  const auto listener = window->listeners()[0];

  // Other events leave the click-through state alone.
  for (auto kind : {shell::WindowEventKind::kMoved, shell::WindowEventKind::kResized,
                    shell::WindowEventKind::kScaleFactorChanged}) {
    listener({kind});
  }
  listener({shell::WindowEventKind::kFocused, true});
  EXPECT_EQ(state->regions.size(), 2u);
  EXPECT_TRUE(state->enabled.load());
  EXPECT_TRUE(window->ignore_cursor_events_calls().empty());

  // The reload clears the regions and turns pass-through off. The window gets
  // ignore_cursor_events(false) and a "click-through" false event is emitted. The earlier focus
  // event is the only always-on-top call.
  listener({shell::WindowEventKind::kPageReloaded});
  EXPECT_TRUE(state->regions.empty()) << "the watcher would still switch by the old page's regions";
  EXPECT_FALSE(state->enabled.load());
  EXPECT_EQ(window->ignore_cursor_events_calls(), (std::vector<bool>{false})) << "the window must take the mouse";
  EXPECT_EQ(app->events(), (std::vector<std::pair<std::string, shell::Json>>{{"click-through", shell::Json(false)}}));
  EXPECT_EQ(window->always_on_top_calls(), (std::vector<bool>{true}));

  // The new page's report stands; a later reload with pass-through already off calls no window.
  state->regions = {Region{1, 2, 3, 4}};
  // Pass-through is already off at this point, so the regions are cleared but the window gets no
  // call and no event is emitted.
  listener({shell::WindowEventKind::kPageReloaded});
  EXPECT_TRUE(state->regions.empty());
  EXPECT_EQ(window->ignore_cursor_events_calls().size(), 1u);
  EXPECT_EQ(app->events().size(), 1u);
}

TEST_F(SetupAppTest, WithoutTheWindowTheWatcherStillRunsAndNoListenerIsAdded) {
  auto other = std::make_shared<StandInWindow>("main");
  app->add_window(other);
  EXPECT_TRUE(setup_app_with(app, &record_spawn).ok());
  EXPECT_EQ(spawned.calls, 1);
  EXPECT_TRUE(other->listeners().empty());
}

TEST_F(SetupAppTest, AListenerThatCannotBePostedIsIgnored) {
  auto window = std::make_shared<StandInWindow>("tillet");
  // Adding the listener fails, yet setup still reports success.
  window->fail(StandInWindow::Operation::kAddEventListener, "cannot post to the main loop");
  app->add_window(window);
  EXPECT_TRUE(setup_app_with(app, &record_spawn).ok());
}

TEST_F(SetupAppTest, AWatcherThatCannotBeStartedEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  app->add_window(std::make_shared<StandInWindow>("tillet"));
  EXPECT_EXIT(
      {
        spawned.fail = true;
        try {
          (void)setup_app_with(app, &record_spawn);
        } catch (const ProcessExit& exit) {
          std::exit(exit.code);
        }
      },
      ::testing::ExitedWithCode(101), "^failed to spawn thread\n$");
}

TEST_F(SetupAppTest, TheHookGivesTheRealWatcherItsOwnCopyOfTheApplicationHandle) {
  std::weak_ptr<StandInApp> weak = app;
  // Setup should add exactly one owner: the detached watcher's copy, which keeps the application
  // alive after `app.reset()`.
  const long before = app.use_count();
  ASSERT_TRUE(setup_app(*app).ok());
  // The detached watcher keeps its copy for the life of the process (this stand-in has no state to watch), so
  // the application outlives every other owner.
  EXPECT_EQ(app.use_count(), before + 1);
  app.reset();
  EXPECT_FALSE(weak.expired());
}

}  // namespace
}  // namespace host
