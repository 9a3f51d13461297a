/*
 * Tests `WindowOperations`, which takes an operation name and JSON arguments, checks the arguments
 * and calls the matching action on an `OperationTarget`. A recording target logs each call as text
 * and can be made to fail, so tests see both what reached the window and what the reply says.
 * Menus become numbered resources that live until closed or until `forget_page`, and listened
 * event names form a set that `forget_page` also empties. The fixture keeps one target and one
 * operations object per test, so ids and listeners carry over between the cases of a loop.
 */
#include "shell_operations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

// Records what the operations ask of the window; every action fails with `fail` when it is set.
class RecordingTarget final : public OperationTarget {
 public:
  // Each action is logged as its name followed by its arguments, the form the tests compare
  // against.
  Status start_dragging() override { return record("start_dragging"); }
  Status toggle_maximize() override { return record("toggle_maximize"); }
  Status set_ignore_cursor_events(bool ignore) override {
    return record(std::string("set_ignore_cursor_events ") + (ignore ? "true" : "false"));
  }
  Status set_always_on_top(bool on) override {
    return record(std::string("set_always_on_top ") + (on ? "true" : "false"));
  }
  Status show_menu(const std::vector<MenuEntry>& entries) override {
    std::string call = "show_menu";
    // A menu is logged as "id=text" per entry; an empty menu logs just "show_menu".
    for (const auto& entry : entries) call += " " + entry.id + "=" + entry.text;
    return record(call);
  }

  std::vector<std::string> calls;
  // When set, every action fails with this text after it is recorded.
  std::optional<std::string> fail;

 private:
  // The call is recorded before `fail` is checked, so failed actions still count.
  Status record(std::string call) {
    calls.push_back(std::move(call));
    if (fail) return failure(*fail);
    return success();
  }
};

class ShellOperationsTest : public ::testing::Test {
 protected:
  // Arguments are given as JSON text and parsed before the call.
  Reply run(std::string_view operation, std::string_view args) { return operations_.run(operation, Json::parse(args)); }

  RecordingTarget target_;
  // Declared after `target_` so that the target exists when the operations are bound to it;
  // members are built in declaration order.
  WindowOperations operations_{target_};
};

// The cases share one operations object, so the two menu|new cases return ids 1 and 2 in that
// order, and the later popup and close refer to them.
TEST_F(ShellOperationsTest, EachOperationAsksTheWindowWithItsArguments) {
  static const struct {
    const char* operation;
    const char* args;
    const char* reply;  // the reply value as JSON text
    const char* call;   // what the window was asked, or nullptr
  } cases[] = {
      {"shell:window|start_dragging", "{}", "null", "start_dragging"},
      {"shell:window|toggle_maximize", "{}", "null", "toggle_maximize"},
      {"shell:window|set_ignore_cursor_events", R"({"ignore":true})", "null", "set_ignore_cursor_events true"},
      {"shell:window|set_ignore_cursor_events", R"({"ignore":false})", "null", "set_ignore_cursor_events false"},
      {"shell:window|set_always_on_top", R"({"alwaysOnTop":true})", "null", "set_always_on_top true"},
      {"shell:event|listen", R"({"event":"click-through"})", "null", nullptr},
      {"shell:event|unlisten", R"({"event":"click-through"})", "null", nullptr},
      {"shell:menu|new", R"({"items":[{"id":"a","text":"A"}]})", "1", nullptr},
      {"shell:menu|new", R"({"items":[]})", "2", nullptr},
      {"shell:menu|popup", R"({"rid":1})", "null", "show_menu a=A"},
      {"shell:menu|popup", R"({"rid":2})", "null", "show_menu"},
      {"shell:resources|close", R"({"rid":1})", "null", nullptr},
  };
  for (const auto& c : cases) {
    // Cleared so that each case is checked only for its own calls.
    target_.calls.clear();
    const Reply reply = run(c.operation, c.args);
    ASSERT_TRUE(reply.ok) << c.operation << " " << c.args << ": " << reply.error;
    // Compared as JSON text: "null" for actions, the number for a new menu's id.
    EXPECT_EQ(reply.value.dump(), c.reply) << c.operation << " " << c.args;
    if (c.call) {
      EXPECT_EQ(target_.calls, std::vector<std::string>{c.call}) << c.operation << " " << c.args;
    } else {
      // A case without a call (listen, unlisten, menu|new, close) must not reach the window.
      EXPECT_TRUE(target_.calls.empty()) << c.operation << " " << c.args;
    }
  }
}

TEST_F(ShellOperationsTest, ArgumentErrorsNameTheArgumentAndReachNoWindow) {
  // Makes resource 1 exist, so lookups of other ids fail for the id alone, and the last check can
  // close it.
  ASSERT_TRUE(run("shell:menu|new", R"({"items":[]})").ok);  // resource id 1
  static const struct {
    const char* operation;
    const char* args;
    const char* error;
  } cases[] = {
      {"shell:window|set_ignore_cursor_events", "{}",
       "invalid argument `ignore` of command `shell:window|set_ignore_cursor_events`: missing required key `ignore`"},
      {"shell:window|set_ignore_cursor_events", R"({"ignore":"yes"})",
       "invalid argument `ignore` of command `shell:window|set_ignore_cursor_events`: invalid type: expected a "
       "boolean"},
      {"shell:window|set_always_on_top", R"({"alwaysOnTop":1})",
       "invalid argument `alwaysOnTop` of command `shell:window|set_always_on_top`: invalid type: expected a boolean"},
      {"shell:window|set_always_on_top", "[true]",
       "invalid argument `alwaysOnTop` of command `shell:window|set_always_on_top`: missing required key "
       "`alwaysOnTop`"},
      {"shell:event|listen", R"({"event":7})",
       "invalid argument `event` of command `shell:event|listen`: invalid type: expected a string"},
      {"shell:event|unlisten", "null",
       "invalid argument `event` of command `shell:event|unlisten`: missing required key `event`"},
      {"shell:menu|new", "{}", "invalid argument `items` of command `shell:menu|new`: missing required key `items`"},
      {"shell:menu|new", R"({"items":{"id":"a","text":"A"}})", "invalid argument `items`: expected a sequence"},
      {"shell:menu|new", R"({"items":[{"id":"a"}]})",
       "invalid argument `items`: every item needs a string `id` and a string `text`"},
      {"shell:menu|new", R"({"items":[{"id":"a","text":"A"},{"id":1,"text":"B"}]})",
       "invalid argument `items`: every item needs a string `id` and a string `text`"},
      {"shell:menu|new", R"({"items":["a"]})",
       "invalid argument `items`: every item needs a string `id` and a string `text`"},
      {"shell:menu|popup", "{}", "invalid argument `rid` of command `shell:menu|popup`: missing required key `rid`"},
      {"shell:menu|popup", R"({"rid":-1})",
       "invalid argument `rid` of command `shell:menu|popup`: invalid type: expected a resource id"},
      {"shell:menu|popup", R"({"rid":1.0})",
       "invalid argument `rid` of command `shell:menu|popup`: invalid type: expected a resource id"},
      {"shell:menu|popup", R"({"rid":4294967297})",
       "invalid argument `rid` of command `shell:menu|popup`: invalid value: 4294967297, expected a resource id"},
      {"shell:menu|popup", R"({"rid":99})", "no resource with id 99"},
      {"shell:resources|close", R"({"rid":"1"})",
       "invalid argument `rid` of command `shell:resources|close`: invalid type: expected a resource id"},
      {"shell:resources|close", R"({"rid":2})", "no resource with id 2"},
      {"shell:window|set_position", R"({"x":1})", "unknown operation shell:window|set_position"},
      {"shell:menu|close", R"({"rid":1})", "unknown operation shell:menu|close"},
  };
  for (const auto& c : cases) {
    const Reply reply = run(c.operation, c.args);
    EXPECT_FALSE(reply.ok) << c.operation << " " << c.args;
    EXPECT_EQ(reply.error, c.error) << c.operation << " " << c.args;
  }
  // No refused call reached the window.
  EXPECT_TRUE(target_.calls.empty());
  // Resource 1 survived every refused call.
  EXPECT_TRUE(run("shell:resources|close", R"({"rid":1})").ok) << "a refused call changed nothing";
}

TEST_F(ShellOperationsTest, TheWindowsFailureIsTheReply) {
  ASSERT_TRUE(run("shell:menu|new", R"({"items":[{"id":"a","text":"A"}]})").ok);
  // Set after the menu is made, so only the actions below fail.
  target_.fail = "the window is closed";
  static const struct {
    const char* operation;
    const char* args;
  } cases[] = {
      {"shell:window|start_dragging", "{}"},
      {"shell:window|toggle_maximize", "{}"},
      {"shell:window|set_ignore_cursor_events", R"({"ignore":true})"},
      {"shell:window|set_always_on_top", R"({"alwaysOnTop":false})"},
      {"shell:menu|popup", R"({"rid":1})"},
  };
  for (const auto& c : cases) {
    const Reply reply = run(c.operation, c.args);
    EXPECT_FALSE(reply.ok) << c.operation;
    EXPECT_EQ(reply.error, "the window is closed") << c.operation;
  }
  // Each case reached the window once, so the failure came from the target, not from argument
  // checks.
  EXPECT_EQ(target_.calls.size(), std::size(cases));
  // A failed popup does not drop the menu: a second popup reaches the window again and fails the
  // same way.
  EXPECT_EQ(run("shell:menu|popup", R"({"rid":1})").error, "the window is closed") << "the menu is kept";
}

// Ids count up from 1; a closed or forgotten id is unknown from then on, and the count goes on
// after `forget_page` (3, not 1).
TEST_F(ShellOperationsTest, MenusLiveUntilClosedOrThePageIsGoneAndTheirIdsAreNotReused) {
  EXPECT_EQ(run("shell:menu|new", R"({"items":[{"id":"a","text":"A"}]})").value, 1);
  EXPECT_EQ(run("shell:menu|new", R"({"items":[{"id":"b","text":"B"},{"id":"c","text":"C"}]})").value, 2);
  EXPECT_TRUE(run("shell:menu|popup", R"({"rid":2})").ok);
  EXPECT_TRUE(run("shell:resources|close", R"({"rid":2})").ok);
  EXPECT_EQ(run("shell:menu|popup", R"({"rid":2})").error, "no resource with id 2");
  EXPECT_EQ(run("shell:resources|close", R"({"rid":2})").error, "no resource with id 2");
  EXPECT_TRUE(run("shell:menu|popup", R"({"rid":1})").ok);

  operations_.forget_page();
  EXPECT_EQ(run("shell:menu|popup", R"({"rid":1})").error, "no resource with id 1");
  EXPECT_EQ(run("shell:menu|new", R"({"items":[]})").value, 3);
  // Only the two popups of menus still open reached the window.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"show_menu b=B c=C", "show_menu a=A"}));
}

// Listening twice and unlistening once leaves no listener, names match whole ("shell:men" does not
// match), unlistening an unknown name succeeds, and `forget_page` empties the set.
TEST_F(ShellOperationsTest, ListenedEventsAreASetThatThePageEmpties) {
  EXPECT_FALSE(operations_.listens("shell:menu"));
  ASSERT_TRUE(run("shell:event|listen", R"({"event":"shell:menu"})").ok);
  ASSERT_TRUE(run("shell:event|listen", R"({"event":"shell:menu"})").ok);
  ASSERT_TRUE(run("shell:event|listen", R"({"event":"click-through"})").ok);
  EXPECT_TRUE(operations_.listens("shell:menu"));
  EXPECT_TRUE(operations_.listens("click-through"));
  EXPECT_FALSE(operations_.listens("shell:men"));

  ASSERT_TRUE(run("shell:event|unlisten", R"({"event":"shell:menu"})").ok);
  EXPECT_FALSE(operations_.listens("shell:menu")) << "listening twice is still one listener";
  ASSERT_TRUE(run("shell:event|unlisten", R"({"event":"never-listened"})").ok);

  operations_.forget_page();
  EXPECT_FALSE(operations_.listens("click-through"));
}

}  // namespace
}  // namespace shell
