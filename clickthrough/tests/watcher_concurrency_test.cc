// The watcher against the commands on two threads; built with ThreadSanitizer, which reports any access to the
// region list or the flag outside the agreed lock and atomic.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clickthrough/click_through_commands.h"
#include "clickthrough/pass_through_watcher.h"
#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"

namespace clickthrough {
namespace {

using shell::Json;
using shell::testing::StandInApp;
using shell::testing::StandInWindow;

TEST(WatcherConcurrency, CommandsAndWatcherShareTheStateSafely) {
  auto app = std::make_shared<StandInApp>();
  auto window = std::make_shared<StandInWindow>("tillet");
  app->add_window(window);
  window->set_cursor(shell::CursorPosition{50, 50});
  auto* state = new ClickThrough;
  ASSERT_TRUE(app->state().manage(click_through_type_key(), state, release_click_through));

  const Json over_cursor = Json::parse(R"([{"x":40,"y":40,"w":20,"h":20},[0,0,1,1]])");
  const Json elsewhere = Json::parse(R"([[100,100,5,5]])");
  const Json refused = Json::parse(R"([[1,2,3]])");

  std::atomic<bool> stop{false};
  std::atomic<int> hits{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      if (watcher_pass(*app) == WatcherPass::kHit) ++hits;
    }
  });

  constexpr int kRounds = 3000;
  for (int i = 0; i < kRounds; ++i) {
    switch (i % 4) {
      case 0: ASSERT_TRUE(update_regions(*state, over_cursor).ok()); break;
      case 1: ASSERT_TRUE(update_regions(*state, Json::array()).ok()); break;
      case 2: ASSERT_TRUE(update_regions(*state, elsewhere).ok()); break;
      case 3: ASSERT_FALSE(update_regions(*state, refused).ok()); break;
    }
    ASSERT_TRUE(set_click_through(*window, *app, *state, true).ok());
    if (i % 7 == 0) {
      ASSERT_TRUE(set_click_through(*window, *app, *state, false).ok());
    }
    std::this_thread::yield();
  }
  // Let the watcher find the cursor over a region at least once.
  ASSERT_TRUE(update_regions(*state, over_cursor).ok());
  ASSERT_TRUE(set_click_through(*window, *app, *state, true).ok());
  while (state->enabled.load()) std::this_thread::yield();
  stop = true;
  watcher.join();

  EXPECT_GT(hits.load(), 0);
  // Each change of the flag was carried out by whichever thread's exchange made it: one event per change, as
  // many switches on as off (the flag started and ended off). A switch overtaken by the other thread's is
  // followed by one more window call, so the window always ends as the flag says.
  const auto events = app->events();
  int on = 0, off = 0;
  for (const auto& [name, payload] : events) {
    ASSERT_EQ(name, "click-through");
    ASSERT_TRUE(payload.is_boolean());
    (payload.get<bool>() ? on : off) += 1;
  }
  EXPECT_EQ(on, off);
  EXPECT_GE(window->ignore_cursor_events_calls().size(), events.size());
  std::string last_ignore;
  for (const auto& call : window->calls()) {
    if (call.rfind("ignore:", 0) == 0) last_ignore = call;
  }
  EXPECT_EQ(last_ignore, "ignore:false");
}

}  // namespace
}  // namespace clickthrough
