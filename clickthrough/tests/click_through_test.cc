/*
 * Tests the click-through state plumbing: the type key identifying ClickThrough in a
 * shell::StateRegistry, lookup, the state argument for commands and registry ownership. They also
 * cover set_pass_through, which sets the enabled flag and, only when it changes, calls the window
 * and emits a click-through event. StandInApp and StandInWindow record each call and event, so
 * every test compares them with an expected sequence. The overtaken-switch test re-enters
 * set_pass_through from inside the window call and checks that the window ends matching the flag.
 */
#include "clickthrough/click_through.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"

namespace clickthrough {
namespace {

using shell::Json;
using shell::testing::StandInApp;
using shell::testing::StandInWindow;

TEST(ClickThroughTypeKey, IsStableAndNamedForMessages) {
  // Comparing two calls shows the key's id is the same each time it is requested.
  EXPECT_EQ(click_through_type_key().id, click_through_type_key().id);
  EXPECT_EQ(click_through_type_key().type_name, "tillet_lib::ClickThrough");
}

TEST(FindClickThrough, FindsOnlyTheRegisteredState) {
  shell::StateRegistry registry;
  EXPECT_EQ(find_click_through(registry), nullptr);

  // A static gives the other key a unique address for its id; an int registered under it must not
  // be found as a ClickThrough.
  static int other_tag;
  ASSERT_TRUE(registry.manage({&other_tag, "Other"}, new int(3), [](void* p) { delete static_cast<int*>(p); }));
  EXPECT_EQ(find_click_through(registry), nullptr);

  auto* state = new ClickThrough;
  ASSERT_TRUE(registry.manage(click_through_type_key(), state, release_click_through));
  EXPECT_EQ(find_click_through(registry), state);
  // A fresh ClickThrough starts with pass-through off and no regions.
  EXPECT_FALSE(state->enabled.load());
  EXPECT_TRUE(state->regions.empty());
}

TEST(StateRegistry, SecondRegistrationTakesNothingAndDestructionReleasesEach) {
  static std::vector<int> released;
  released.clear();
  static int key_a, key_b;
  auto release = [](void* p) {
    released.push_back(*static_cast<int*>(p));
    delete static_cast<int*>(p);
  };
  {
    shell::StateRegistry registry;
    ASSERT_TRUE(registry.manage({&key_a, "A"}, new int(1), release));
    int refused = 2;
    // A second registration under key_a is refused and takes no ownership: `refused` lives on the
    // stack and is never passed to release, which would delete it.
    EXPECT_FALSE(registry.manage({&key_a, "A"}, &refused, release));
    ASSERT_TRUE(registry.manage({&key_b, "B"}, new int(3), release));
    EXPECT_EQ(*static_cast<int*>(registry.find({&key_a, "A"})), 1);
    EXPECT_TRUE(released.empty());
  }
  // Leaving the scope destroys the registry, which releases both accepted pointers, here in
  // registration order.
  EXPECT_EQ(released, (std::vector<int>{1, 3}));
}

TEST(ClickThroughStateArg, AnswersTheStateOrTheStateError) {
  auto app = std::make_shared<StandInApp>();
  shell::CommandRequest request;
  request.name = "update_regions";
  request.payload = Json::object();
  request.app = app;

  // With nothing registered the result carries the state error naming the command.
  auto missing = click_through_state_arg(request);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("`state` of command `update_regions`"), std::string::npos) << missing.error();

  auto* state = new ClickThrough;
  ASSERT_TRUE(app->state().manage(click_through_type_key(), state, release_click_through));
  auto found = click_through_state_arg(request);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value(), state);
}

TEST(SetPassThrough, OnlyAChangeCallsTheWindowAndEmits) {
  StandInApp app;
  StandInWindow window("tillet");
  ClickThrough state;
  // Starting from the default off, the steps alternate repeats and changes: only the second and
  // fourth change the flag, so only they add a window call and an event.
  static const struct {
    bool wanted;
    const char* call;  // nullptr: the window is not called
  } steps[] = {
      {false, nullptr}, {true, "ignore:true"}, {true, nullptr}, {false, "ignore:false"}, {false, nullptr},
  };
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, Json>> events;
  for (const auto& step : steps) {
    // Every step succeeds, and after each one the flag equals the wanted value.
    ASSERT_TRUE(set_pass_through(window, app, state, step.wanted).ok());
    EXPECT_EQ(state.enabled.load(), step.wanted);
    if (step.call) {
      calls.push_back(step.call);
      events.emplace_back("click-through", Json(step.wanted));
    }
    EXPECT_EQ(window.calls(), calls) << "after wanting " << step.wanted;
    EXPECT_EQ(app.events(), events) << "after wanting " << step.wanted;
  }
  // The payload is the JSON literal, never a text.
  EXPECT_EQ(app.events().at(0).second.dump(), "true");
  EXPECT_EQ(app.events().at(1).second.dump(), "false");
}

TEST(SetPassThrough, AFailedWindowCallKeepsTheWantedValueAndEmitsNothing) {
  StandInApp app;
  StandInWindow window("tillet");
  ClickThrough state;
  window.fail(StandInWindow::Operation::kSetIgnoreCursorEvents, "cannot post to the main loop");

  // A failed window call still leaves the flag at the wanted value, the error is returned as the
  // status, and no event is emitted.
  shell::Status status = set_pass_through(window, app, state, true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "cannot post to the main loop");
  EXPECT_TRUE(state.enabled.load());
  EXPECT_TRUE(app.events().empty());

  // The same value again does nothing, even though the window never switched.
  EXPECT_TRUE(set_pass_through(window, app, state, true).ok());
  // Only the first attempt reached the window; the repeat sees an unchanged flag and returns
  // without calling it.
  EXPECT_EQ(window.ignore_cursor_events_calls().size(), 1u);
  EXPECT_TRUE(app.events().empty());
}

// The watcher switches off, and before its call reaches the window the main thread switches on and its call
// gets there first. The window must end as the flag says.
class OvertakenWindow final : public StandInWindow {
 public:
  OvertakenWindow() : StandInWindow("tillet") {}
  std::function<void()> before_first_call;
  shell::Status set_ignore_cursor_events(bool ignore) override {
    // std::exchange clears the hook before running it, so the nested set_pass_through call it
    // makes does not trigger it again.
    if (auto overtake = std::exchange(before_first_call, nullptr)) overtake();
    return StandInWindow::set_ignore_cursor_events(ignore);
  }
};

TEST(SetPassThrough, AnOvertakenSwitchLeavesTheWindowAsTheFlagSays) {
  for (const bool first : {false, true}) {
    StandInApp app;
    OvertakenWindow window;
    ClickThrough state;
    state.enabled = !first;
    // The nested switch sets the flag back to !first while the outer call is paused just before
    // its window call.
    window.before_first_call = [&] { ASSERT_TRUE(set_pass_through(window, app, state, !first).ok()); };

    ASSERT_TRUE(set_pass_through(window, app, state, first).ok());

    // The last recorded window call must match the final flag, even though the paused outer call
    // reaches the window after the nested one.
    EXPECT_EQ(state.enabled.load(), !first);
    ASSERT_FALSE(window.calls().empty());
    EXPECT_EQ(window.calls().back(), !first ? "ignore:true" : "ignore:false") << "first switch to " << first;
    // Each exchange that changed the flag emitted once, with its own value.
    const std::vector<std::pair<std::string, Json>> events{{"click-through", Json(!first)},
                                                           {"click-through", Json(first)}};
    EXPECT_EQ(app.events(), events);
  }
}

TEST(SetPassThrough, AFailedEmissionIsIgnored) {
  StandInApp app;
  StandInWindow window("tillet");
  ClickThrough state;
  app.fail(StandInApp::Operation::kEmit, "no listener");
  EXPECT_TRUE(set_pass_through(window, app, state, true).ok());
  EXPECT_TRUE(state.enabled.load());
  EXPECT_EQ(app.events().size(), 1u);
}

}  // namespace
}  // namespace clickthrough
