/*
 * Exercises the routing of page messages. Each text is checked against its sender, the depth and
 * length bounds and its JSON shape. Commands named shell:… then run through ShellOperations only
 * if the fixture's permission set allows them, while every other name goes to the program handler.
 * The send helper builds a fresh MessageRoute per message and expects exactly one reply, and both
 * the handler and the operations record what reached them, so each test can tell which side, if
 * either, a message got to. The last tests check argument extraction and reply_text on their own.
 */
#include "page_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/command_args.h"
#include "shell/testing/fixture_context.h"

namespace shell {
namespace {

// Records each operation as its name and dumped arguments and always succeeds, so the count of
// calls shows whether the permission set let an operation through.
class RecordingOperations : public ShellOperations {
 public:
  Reply run(std::string_view operation, const Json& args) override {
    calls.push_back(std::string(operation) + " " + args.dump());
    return Reply::success("done");
  }
  std::vector<std::string> calls;
};

// A function-local static gives the free-standing handler somewhere to record without captures;
// SetUp clears it before each test.
std::vector<std::string>& handled_commands() {
  static std::vector<std::string> names;
  return names;
}

// A program handler like the host's: handles `echo` (replies its `text`) and `silent` (replies nothing).
bool program_handler(CommandRequest request) {
  handled_commands().push_back(request.name);
  if (request.name == "echo") {
    auto text = arg_string(request, "text");
    request.reply(text ? Reply::success(text.value()) : Reply::failure(text.error()));
    return true;
  }
  return request.name == "silent";
}

class RouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = testing::fixture_context(QUILLET_SHELL_FIXTURE_PAGE, "org.example.test");
    handled_commands().clear();
  }

  // The defaults, label tillet and local true, stand for the local page of the configured window;
  // if no reply came, the fallback failure keeps later checks from throwing.
  Reply send(std::string_view text, std::string label = "tillet", bool local = true) {
    std::optional<Reply> reply;
    int replies = 0;
    MessageRoute route{&context_, &operations_, program_handler, nullptr, nullptr};
    route_page_message(text, MessageSender{std::move(label), local}, route, [&](Reply r) {
      ++replies;
      reply = std::move(r);
    });
    EXPECT_EQ(replies, 1) << text;
    return reply.value_or(Reply::failure("no reply"));
  }

  AppContext context_;
  RecordingOperations operations_;
};

TEST_F(RouteTest, ThePermissionSetDecidesWhichShellOperationsRun) {
  struct Case {
    std::string message;
    bool allowed;
  };
  const Case cases[] = {
      {R"({"cmd":"shell:window|start_dragging","args":{}})", true},
      {R"({"cmd":"shell:window|toggle_maximize","args":{}})", true},
      {R"({"cmd":"shell:event|listen","args":{"event":"click-through"}})", true},
      {R"({"cmd":"shell:event|unlisten","args":{"event":"click-through"}})", true},
      {R"({"cmd":"shell:menu|new","args":{"items":[]}})", true},
      {R"({"cmd":"shell:menu|popup","args":{"rid":1}})", true},
      {R"({"cmd":"shell:resources|close","args":{"rid":1}})", true},
      {R"({"cmd":"shell:window|set_ignore_cursor_events","args":{"ignore":true}})", false},
      {R"({"cmd":"shell:window|set_always_on_top","args":{"alwaysOnTop":false}})", false},
      {R"({"cmd":"shell:window|set_position","args":{}})", false},
      {R"({"cmd":"shell:window|close","args":{}})", false},
      {R"({"cmd":"shell:no|such_operation","args":{}})", false},
  };
  for (const auto& c : cases) {
    operations_.calls.clear();
    const Reply reply = send(c.message);
    EXPECT_EQ(reply.ok, c.allowed) << c.message << " → " << reply.error;
    // One recorded call for an allowed operation and none for a refused one, so a refusal never
    // reaches ShellOperations at all.
    EXPECT_EQ(operations_.calls.size(), c.allowed ? 1u : 0u) << c.message;
    if (!c.allowed) {
      // An unknown shell: name is refused with the same "not allowed" wording as a known but
      // unpermitted one.
      EXPECT_NE(reply.error.find("not allowed"), std::string::npos) << reply.error;
    }
  }
  EXPECT_TRUE(handled_commands().empty()) << "shell operations never reach the program's handler";
}

TEST_F(RouteTest, OnlyTheLocalPageInTheConfiguredWindowIsHeard) {
  const std::string drag = R"({"cmd":"shell:window|start_dragging"})";
  const std::string echo = R"({"cmd":"echo","args":{"text":"hi"}})";
  // The label match is exact and case-sensitive, so other, tillet2 and Tillet are all refused, as
  // is the right label when the page is not local.
  for (const auto& [label, local] : std::vector<std::pair<std::string, bool>>{
           {"other", true}, {"tillet2", true}, {"Tillet", true}, {"tillet", false}}) {
    for (const auto& message : {drag, echo}) {
      const Reply reply = send(message, label, local);
      EXPECT_FALSE(reply.ok) << label << " local=" << local << " " << message;
    }
  }
  EXPECT_TRUE(operations_.calls.empty());
  EXPECT_TRUE(handled_commands().empty());
}

TEST_F(RouteTest, ProgramCommandsGoToTheHandlerWhateverThePermissionSet) {
  const Reply echoed = send(R"({"cmd":"echo","args":{"text":"hi"}})");
  ASSERT_TRUE(echoed.ok) << echoed.error;
  EXPECT_EQ(echoed.value, "hi");
  // reply_text serialises the value as JSON, so the text hi comes back quoted.
  EXPECT_EQ(reply_text(echoed.value), "\"hi\"");

  const Reply bad_arg = send(R"({"cmd":"echo","args":{"text":1}})");
  EXPECT_FALSE(bad_arg.ok);
  EXPECT_NE(bad_arg.error.find("`text`"), std::string::npos) << bad_arg.error;

  // Without args the payload is an empty object, so argument errors name the missing key.
  const Reply no_args = send(R"({"cmd":"echo"})");
  EXPECT_NE(no_args.error.find("missing required key `text`"), std::string::npos) << no_args.error;
  // All three messages reached the handler, the two failing ones included, so their argument
  // errors come from the handler's own arg_string, not from the router.
  EXPECT_EQ(handled_commands(), (std::vector<std::string>{"echo", "echo", "echo"}));
}

TEST_F(RouteTest, EveryMessageIsAnsweredOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"cmd":"nope"})", "command nope not found"},
      {R"({"cmd":"Echo","args":{"text":"x"}})", "command Echo not found"},
      {R"({"cmd":"silent"})", "command silent gave no reply"},
      {R"(not json)", "the message is not a JSON object"},
      {R"(["echo"])", "the message is not a JSON object"},
      {R"({"args":{}})", "the message names no command"},
      {R"({"cmd":5})", "the message names no command"},
  };
  for (const auto& [message, error] : cases) {
    const Reply reply = send(message);
    EXPECT_FALSE(reply.ok) << message;
    EXPECT_EQ(reply.error, error) << message;
  }
}

// `levels` arrays, one inside the other.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(RouteTest, MessagesBeyondTheBoundsAreRefusedBeforeTheyAreRouted) {
  const std::string too_deep = "the message nests deeper than 64 levels";
  const std::string too_long = "the message is longer than 33554432 bytes";
  // The message object is the first level and `args` the second.
  const std::string echo_head = R"({"cmd":"echo","args":{"text":"ok","deep":)";
  const std::string echo_tail = "}}";
  std::string longest = echo_head + R"(0,"pad":"")" + echo_tail;
  // The last three characters are the closing quote of pad and the two braces, so the x's go
  // inside the pad string and the text stays valid JSON at exactly the limit; one more x exceeds
  // it by one byte.
  longest.insert(longest.size() - 3, kPageMessageMaxBytes - longest.size(), 'x');
  ASSERT_EQ(longest.size(), kPageMessageMaxBytes);
  std::string one_more = longest;
  one_more.insert(one_more.size() - 3, "x");

  struct Case {
    const char* name;
    std::string message;
    const char* error;  // nullptr: routed
  };
  const Case cases[] = {
      {"64 levels", echo_head + nested(62) + echo_tail, nullptr},
      {"65 levels", echo_head + nested(63) + echo_tail, too_deep.c_str()},
      {"objects count as levels", echo_head + R"({"a":{"b":)" + nested(61) + "}}" + echo_tail, too_deep.c_str()},
      {"brackets inside strings do not count",
       echo_head + R"([")" + nested(100) + R"(\"[[[[{{{\\",)" + nested(61) + "]" + echo_tail, nullptr},
      {"an escaped backslash ends the string", echo_head + R"(["\\",)" + nested(62) + "]" + echo_tail,
       too_deep.c_str()},
      {"deep shell operation argument", R"({"cmd":"shell:event|listen","args":{"event":)" + nested(100000) + "}}",
       too_deep.c_str()},
      {"deep argument of a refused operation",
       R"({"cmd":"shell:window|set_position","args":{"x":)" + nested(100000) + "}}", too_deep.c_str()},
      {"deep text that is not JSON", std::string(100000, '{'), too_deep.c_str()},
      {"the longest message", longest, nullptr},
      {"one byte longer", one_more, too_long.c_str()},
  };
  for (const auto& c : cases) {
    handled_commands().clear();
    operations_.calls.clear();
    const Reply reply = send(c.message);
    if (c.error) {
      EXPECT_FALSE(reply.ok) << c.name;
      EXPECT_EQ(reply.error, c.error) << c.name;
      // A bounded-out message reaches neither the handler nor the operations.
      EXPECT_TRUE(handled_commands().empty()) << c.name;
      EXPECT_TRUE(operations_.calls.empty()) << c.name;
    } else {
      EXPECT_TRUE(reply.ok) << c.name << ": " << reply.error;
      EXPECT_EQ(handled_commands(), std::vector<std::string>{"echo"}) << c.name;
    }
  }
}

TEST(ParsedJson, DeepNestingIsParsedAndFreedWithoutRecursion) {
  // The bounds keep such a value away from the routing; nlohmann's parser and destructor themselves use a
  // stack of their own, so even this does not exhaust the thread's stack.
  Json deep = Json::parse(nested(200000));
  EXPECT_TRUE(deep.is_array());
  Json moved = std::move(deep);
  // The outer array holds one element, the next array down.
  EXPECT_EQ(moved.size(), 1u);
}

TEST(OperationArgs, MembersAreTakenByReferenceWithStrictTypes) {
  const Json args = Json::parse(R"({"event":"e","ignore":true,"rid":7,"big":4294967296,"neg":-1,"deep":)" +
                                nested(200000) + "}");
  auto deep = operation_arg("shell:op", args, "deep");
  ASSERT_TRUE(deep.ok()) << deep.error();
  // Comparing addresses shows operation_arg points into args rather than copying it.
  EXPECT_EQ(deep.value(), &args["deep"]) << "a reference into the arguments, not a copy";

  const std::string op = "shell:op";
  EXPECT_EQ(typed_operation_arg<std::string>(op, args, "event", &Json::is_string, "a string").value(), "e");
  EXPECT_EQ(typed_operation_arg<bool>(op, args, "ignore", &Json::is_boolean, "a boolean").value(), true);
  EXPECT_EQ(typed_operation_arg<std::uint32_t>(op, args, "rid", &Json::is_number_unsigned, "a resource id").value(),
            7u);
  static const struct {
    const char* key;
    const char* error;
  } refused[] = {
      {"missing", "invalid argument `missing` of command `shell:op`: missing required key `missing`"},
      {"event", "invalid argument `event` of command `shell:op`: invalid type: expected a resource id"},
      {"neg", "invalid argument `neg` of command `shell:op`: invalid type: expected a resource id"},
      {"big", "invalid argument `big` of command `shell:op`: invalid value: 4294967296, expected a resource id"},
      {"deep", "invalid argument `deep` of command `shell:op`: invalid type: expected a resource id"},
  };
  for (const auto& c : refused) {
    auto rid = typed_operation_arg<std::uint32_t>(op, args, c.key, &Json::is_number_unsigned, "a resource id");
    ASSERT_FALSE(rid.ok()) << c.key;
    EXPECT_EQ(rid.error(), c.error) << c.key;
  }
  EXPECT_FALSE(operation_arg(op, Json::array(), "event").ok()) << "arguments that are not an object";
}

TEST(ReplyText, InvalidUtf8IsReplacedNotThrown) {
  EXPECT_EQ(reply_text(Json(nullptr)), "null");
  // Bytes that are not valid UTF-8 must not make the serialiser throw.
  EXPECT_NO_THROW(reply_text(Json(std::string("\xff\xfe"))));
}

}  // namespace
}  // namespace shell
