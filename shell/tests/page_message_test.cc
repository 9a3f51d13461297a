#include "page_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/build_app_context.h"
#include "shell/command_args.h"

namespace shell {
namespace {

class RecordingOperations : public ShellOperations {
 public:
  Reply run(std::string_view operation, const Json& args) override {
    calls.push_back(std::string(operation) + " " + args.dump());
    return Reply::success("done");
  }
  std::vector<std::string> calls;
};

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
    auto built = config::build_app_context({}, {}, {});
    ASSERT_TRUE(built.ok()) << built.error();
    context_ = std::move(built).value();
    handled_commands().clear();
  }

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

  config::AppContext context_;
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
    EXPECT_EQ(operations_.calls.size(), c.allowed ? 1u : 0u) << c.message;
    if (!c.allowed) {
      EXPECT_NE(reply.error.find("not allowed"), std::string::npos) << reply.error;
    }
  }
  EXPECT_TRUE(handled_commands().empty()) << "shell operations never reach the program's handler";
}

TEST_F(RouteTest, OnlyTheLocalPageInTheConfiguredWindowIsHeard) {
  const std::string drag = R"({"cmd":"shell:window|start_dragging"})";
  const std::string echo = R"({"cmd":"echo","args":{"text":"hi"}})";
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
  EXPECT_EQ(reply_text(echoed.value), "\"hi\"");

  const Reply bad_arg = send(R"({"cmd":"echo","args":{"text":1}})");
  EXPECT_FALSE(bad_arg.ok);
  EXPECT_NE(bad_arg.error.find("`text`"), std::string::npos) << bad_arg.error;

  // Without args the payload is an empty object, so argument errors name the missing key.
  const Reply no_args = send(R"({"cmd":"echo"})");
  EXPECT_NE(no_args.error.find("missing required key `text`"), std::string::npos) << no_args.error;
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

TEST(ReplyText, InvalidUtf8IsReplacedNotThrown) {
  EXPECT_EQ(reply_text(Json(nullptr)), "null");
  EXPECT_NO_THROW(reply_text(Json(std::string("\xff\xfe"))));
}

}  // namespace
}  // namespace shell
