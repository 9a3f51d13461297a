/*
 * Tests the two click-through commands. update_regions decodes a JSON region list all-or-nothing
 * into the shared ClickThrough state and hands an accepted list to the calling window.
 * set_click_through switches the window's cursor-event pass-through. Direct update_regions calls
 * check decoding and the exact refusal messages. The CommandTest fixture registers a ClickThrough
 * in a StandInApp and builds command requests, so tests can check argument order, replies, window
 * calls and emitted events; the stored list is read back through stored(), which takes regions_mu.
 */
#include "clickthrough/click_through_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/command_args.h"
#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"

namespace clickthrough {
namespace {

using shell::Json;
using shell::testing::StandInApp;
using shell::testing::StandInWindow;

// Returns a copy of the list taken while holding regions_mu, the lock the region list is kept
// under.
std::vector<Region> stored(ClickThrough& state) {
  std::lock_guard lock(state.regions_mu);
  return state.regions;
}

// Every accepted shape replaces the list; every refused one answers the argument error for `regions` with the
// decoder's message and leaves the stored list exactly as it was.
TEST(UpdateRegions, DecodesAllOrNothing) {
  // Two distinct regions are seeded before each case, so a refusal that cleared or partly
  // overwrote the list would show as a mismatch.
  const std::vector<Region> before = {{1, 1, 1, 1}, {2, 2, 2, 2}};
  // Among the cases, 18446744073709551615 shows an integer beyond the 64-bit signed range still
  // decodes as a double. An over-long array is reported as excess elements, while short arrays
  // report the expected count of 4. A bad element type inside a short array is reported before its
  // length.
  static const struct {
    const char* name;
    const char* regions;  // JSON text
    // Set for a case that must succeed, holding the exact list expected afterwards; nullopt marks
    // a refusal.
    std::optional<std::vector<Region>> accepted;
    const char* refusal;  // the decoder's message when refused
  } cases[] = {
      {"empty array empties the list", "[]", std::vector<Region>{}, nullptr},
      {"objects", R"([{"x":1.5,"y":2.25,"w":30,"h":40.125}])", std::vector<Region>{{1.5, 2.25, 30, 40.125}}, nullptr},
      {"objects with extra members", R"([{"x":1,"y":2,"w":3,"h":4,"name":"paper","nested":{"a":[1]}}])",
       std::vector<Region>{{1, 2, 3, 4}}, nullptr},
      {"integer and negative coordinates, members in any order", R"([{"h":-4,"w":0,"y":-2,"x":18446744073709551615}])",
       std::vector<Region>{{18446744073709551615.0, -2, 0, -4}}, nullptr},
      {"arrays of four", "[[1,2,3,4],[0.5,0.5,-1,1e3]]", std::vector<Region>{{1, 2, 3, 4}, {0.5, 0.5, -1, 1000}},
       nullptr},
      {"objects and arrays mixed, order kept", R"([[9,9,9,9],{"x":1,"y":2,"w":3,"h":4}])",
       std::vector<Region>{{9, 9, 9, 9}, {1, 2, 3, 4}}, nullptr},
      {"not an array: object", R"({"x":1,"y":2,"w":3,"h":4})", std::nullopt,
       "invalid type: object, expected a sequence"},
      {"not an array: null", "null", std::nullopt, "invalid type: null, expected a sequence"},
      {"array of three", "[[1,2,3]]", std::nullopt, "invalid length 3, expected struct Region with 4 elements"},
      {"empty element array", "[[]]", std::nullopt, "invalid length 0, expected struct Region with 4 elements"},
      {"array of five", "[[1,2,3,4,5]]", std::nullopt, "invalid length 5, expected fewer elements in array"},
      {"bad value before the end of a short array", R"([[1,"2"]])", std::nullopt,
       R"(invalid type: string "2", expected f64)"},
      {"boolean in an array", "[[1,2,true,4]]", std::nullopt, "invalid type: boolean `true`, expected f64"},
      {"a string element", R"(["paper"])", std::nullopt, R"(invalid type: string "paper", expected struct Region)"},
      {"a number element", "[7]", std::nullopt, "invalid type: number 7, expected struct Region"},
      {"a null element", "[null]", std::nullopt, "invalid type: null, expected struct Region"},
      {"first missing field in x, y, w, h order", R"([{"x":1,"w":3}])", std::nullopt, "missing field `y`"},
      {"field given as text", R"([{"x":"1","y":2,"w":3,"h":4}])", std::nullopt,
       R"(invalid type: string "1", expected f64)"},
      {"field null", R"([{"x":1,"y":2,"w":null,"h":4}])", std::nullopt, "invalid type: null, expected f64"},
      {"good elements then a bad one", R"([[1,2,3,4],{"x":1,"y":2,"w":3,"h":4},[1,2,3]])", std::nullopt,
       "invalid length 3, expected struct Region with 4 elements"},
  };
  // Each case gets a fresh state seeded with `before`, so one case's outcome cannot leak into the
  // next.
  for (const auto& c : cases) {
    ClickThrough state;
    state.regions = before;
    // Called without a window, so only the status and the stored list matter here.
    const shell::Status status = update_regions(state, Json::parse(c.regions));
    if (c.accepted) {
      ASSERT_TRUE(status.ok()) << c.name << ": " << status.error();
      EXPECT_EQ(stored(state), *c.accepted) << c.name;
    } else {
      ASSERT_FALSE(status.ok()) << c.name;
      // The expected text is built by shell::argument_error from the command name, the argument
      // key and the decoder's message, which pins the whole wording.
      EXPECT_EQ(status.error(), shell::argument_error("update_regions", "regions", c.refusal)) << c.name;
      EXPECT_EQ(stored(state), before) << c.name;
    }
  }
}

// A small fixture with a registered state, one window and a command request that replies into `replies`.
class CommandTest : public ::testing::Test {
 protected:
  // Registering with release_click_through hands the raw state_ pointer to the app's registry,
  // which releases it when destroyed; a failed registration stops the test.
  void SetUp() override {
    app_->add_window(window_);
    ASSERT_TRUE(app_->state().manage(click_through_type_key(), state_, release_click_through));
  }

  // The payload is parsed from JSON text; passing from_webview=false leaves window unset, which is
  // how the tests model a caller that is not a web-view window.
  shell::CommandRequest request(const char* name, const char* payload, bool from_webview = true) {
    shell::CommandRequest r;
    r.name = name;
    r.payload = Json::parse(payload);
    r.app = app_;
    if (from_webview) r.window = window_;
    return r;
  }

  std::shared_ptr<StandInApp> app_ = std::make_shared<StandInApp>();
  std::shared_ptr<StandInWindow> window_ = std::make_shared<StandInWindow>("tillet");
  // Owned by the registry after SetUp; the fixture keeps the pointer only to seed and inspect the
  // state.
  ClickThrough* state_ = new ClickThrough;
};

// The calling window is handed every accepted list as its interactive parts (what it is cut to on a screen
// without a compositing manager), and nothing of a refused one.
TEST(UpdateRegions, HandsAnAcceptedListToTheCallingWindow) {
  // Records each list of interactive parts it is given, so the test can count hand-overs and
  // compare their coordinates.
  struct PartsWindow : StandInWindow {
    PartsWindow() : StandInWindow("tillet") {}
    void set_interactive_parts(const std::vector<shell::PageRect>& parts) override { given.push_back(parts); }
    std::vector<std::vector<shell::PageRect>> given;
  } window;
  ClickThrough state;
  // Mixing object and array forms checks that both become PageRects in the given order, and that a
  // negative width is passed on unchanged.
  ASSERT_TRUE(update_regions(state, Json::parse(R"([{"x":1.5,"y":2,"w":30,"h":40},[5,6,-7,8]])"), &window).ok());
  ASSERT_EQ(window.given.size(), 1u);
  ASSERT_EQ(window.given[0].size(), 2u);
  const shell::PageRect& first = window.given[0][0];
  const shell::PageRect& second = window.given[0][1];
  EXPECT_EQ(std::vector<double>({first.x, first.y, first.w, first.h}), std::vector<double>({1.5, 2, 30, 40}));
  EXPECT_EQ(std::vector<double>({second.x, second.y, second.w, second.h}), std::vector<double>({5, 6, -7, 8}));
  // A refused list must not reach the window, so the count stays at one.
  EXPECT_FALSE(update_regions(state, Json::parse("[[1,2,3]]"), &window).ok());
  EXPECT_EQ(window.given.size(), 1u);
  // An empty list is still a hand-over: the window receives an empty set of parts.
  ASSERT_TRUE(update_regions(state, Json::parse("[]"), &window).ok());
  ASSERT_EQ(window.given.size(), 2u);
  EXPECT_TRUE(window.given[1].empty());
}

TEST_F(CommandTest, UpdateRegionsRepliesNullAndReplacesTheList) {
  state_->regions = {{1, 1, 1, 1}};
  // The command takes the list from the payload's `regions` member and, on success, replies with a
  // JSON null.
  const shell::Reply reply = update_regions_command(request("update_regions", R"({"regions":[[5,6,7,8]]})"));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(stored(*state_), (std::vector<Region>{{5, 6, 7, 8}}));
}

TEST_F(CommandTest, UpdateRegionsArgumentsFailInOrder) {
  state_->regions = {{1, 1, 1, 1}};
  // The first case spells the member `region`, so `regions` is absent. Null and an object are
  // refused like a missing member.
  static const struct {
    const char* name;
    const char* payload;
    const char* key;
  } cases[] = {
      {"regions missing", R"({"region":[]})", "regions"},
      {"regions null", R"({"regions":null})", "regions"},
      {"regions an object", R"({"regions":{"x":1,"y":2,"w":3,"h":4}})", "regions"},
  };
  for (const auto& c : cases) {
    const shell::Reply reply = update_regions_command(request("update_regions", c.payload));
    ASSERT_FALSE(reply.ok) << c.name;
    // Only the key-and-command fragment is matched, so the rest of the message may vary.
    EXPECT_NE(reply.error.find(std::string("`") + c.key + "` of command `update_regions`"), std::string::npos)
        << c.name << ": " << reply.error;
    EXPECT_EQ(stored(*state_), (std::vector<Region>{{1, 1, 1, 1}})) << c.name;
  }
}

// No state is registered and `regions` is a string. A reply naming `state` therefore shows that
// the state lookup runs before the argument is decoded.
TEST(UpdateRegionsCommand, WithoutStateAnswersTheStateErrorBeforeLookingAtRegions) {
  auto app = std::make_shared<StandInApp>();
  shell::CommandRequest r;
  r.name = "update_regions";
  r.payload = Json::parse(R"({"regions":"not a list"})");
  r.app = app;
  const shell::Reply reply = update_regions_command(r);
  ASSERT_FALSE(reply.ok);
  EXPECT_NE(reply.error.find("`state` of command `update_regions`"), std::string::npos) << reply.error;
  // The state error names the type by the name carried in click_through_type_key().
  EXPECT_NE(reply.error.find("tillet_lib::ClickThrough"), std::string::npos) << reply.error;
}

// Two identical requests: only the first changes the flag, so the window sees one call and one
// event is emitted, yet both reply null.
TEST_F(CommandTest, SetClickThroughSwitchesOnceAndRepliesNull) {
  for (int i = 0; i < 2; ++i) {
    const shell::Reply reply = set_click_through_command(request("set_click_through", R"({"ignore":true})"));
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(reply.value.is_null());
  }
  EXPECT_EQ(window_->calls(), std::vector<std::string>{"ignore:true"});
  ASSERT_EQ(app_->events().size(), 1u);
  EXPECT_TRUE(state_->enabled.load());
}

TEST_F(CommandTest, SetClickThroughRefusalsChangeNothing) {
  // A caller without a window fails on `window`. The `ignore` member must be a JSON boolean: text,
  // a number and null are refused like a missing member.
  static const struct {
    const char* name;
    const char* payload;
    bool from_webview;
    const char* key;
  } cases[] = {
      {"caller not a web-view window", R"({"ignore":true})", false, "window"},
      {"ignore missing", R"({})", true, "ignore"},
      {"ignore as the text true", R"({"ignore":"true"})", true, "ignore"},
      {"ignore as 1", R"({"ignore":1})", true, "ignore"},
      {"ignore null", R"({"ignore":null})", true, "ignore"},
  };
  for (const auto& c : cases) {
    const shell::Reply reply = set_click_through_command(request("set_click_through", c.payload, c.from_webview));
    ASSERT_FALSE(reply.ok) << c.name;
    EXPECT_NE(reply.error.find(std::string("`") + c.key + "` of command `set_click_through`"), std::string::npos)
        << c.name << ": " << reply.error;
  }
  // The fixture is shared by all cases, so these checks after the loop show that no refusal
  // reached the window, the event list or the flag.
  EXPECT_TRUE(window_->calls().empty());
  EXPECT_TRUE(app_->events().empty());
  EXPECT_FALSE(state_->enabled.load());
}

// A failing window call is passed through unchanged as the reply's error text.
TEST_F(CommandTest, SetClickThroughRepliesTheWindowError) {
  window_->fail(StandInWindow::Operation::kSetIgnoreCursorEvents, "the window is gone");
  const shell::Reply reply = set_click_through_command(request("set_click_through", R"({"ignore":true})"));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "the window is gone");
}

}  // namespace
}  // namespace clickthrough
