/*
 * Checks, parses and routes one page message. Senders that are not local pages of configured
 * windows are refused first. Size and nesting bounds are enforced before the JSON parser sees the
 * text. Names with the shell: prefix go through the permission set to ShellOperations. Every other
 * name goes to the program's handler, whose reply callback is wrapped in ReplyOnce so that respond
 * runs at most once and a dropped request still gets an answer.
 */
#include "page_message.h"

#include <algorithm>
#include <string>
#include <utility>

namespace shell {
namespace {

// Gives exactly one reply: the first one wins; a request dropped without any is answered with an error.
class ReplyOnce {
 public:
  ReplyOnce(std::string name, std::function<void(Reply)> respond)
      : name_(std::move(name)), respond_(std::move(respond)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  // Runs when the last holder of the request's reply callback lets it go without replying, so the
  // page is still answered with an error.
  ~ReplyOnce() {
    if (!done_) respond_(Reply::failure("command " + name_ + " gave no reply"));
  }

  void give(Reply reply) {
    if (done_) return;
    done_ = true;
    respond_(std::move(reply));
  }
  bool done() const { return done_; }

 private:
  std::string name_;
  std::function<void(Reply)> respond_;
  bool done_ = false;
};

bool configured_window(const AppContext& context, std::string_view label) {
  return std::any_of(context.windows.begin(), context.windows.end(),
                     [&](const WindowSettings& w) { return w.label == label; });
}

}  // namespace

Status check_page_message_bounds(std::string_view text) {
  if (text.size() > kPageMessageMaxBytes) {
    return failure("the message is longer than " + std::to_string(kPageMessageMaxBytes) + " bytes");
  }
  // Counts brackets only outside strings. Inside a string, a backslash marks the next character as
  // escaped, so an escaped quote does not end the string. For example, {"a":"[["} reaches depth 1.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kPageMessageMaxDepth) {
        return failure("the message nests deeper than " + std::to_string(kPageMessageMaxDepth) + " levels");
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return success();
}

Result<PageMessage> parse_page_message(std::string_view text) {
  if (Status bounded = check_page_message_bounds(text); !bounded) return failure(bounded.error());
  // With exceptions off, bad JSON yields a discarded value, which the next check rejects.
  Json message = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return failure("the message is not a JSON object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return failure("the message names no command");
  PageMessage out;
  out.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  // A missing args becomes an empty object, while an args that is present is kept whatever its
  // type.
  out.args = args == message.end() ? Json::object() : std::move(*args);
  return out;
}

// Dumps compactly and replaces invalid UTF-8 instead of throwing.
std::string reply_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void route_page_message(std::string_view text, const MessageSender& sender, const MessageRoute& route,
                        std::function<void(Reply)> respond) {
  if (!sender.local_page) {
    respond(Reply::failure("messages are accepted only from the application's own pages"));
    return;
  }
  if (!configured_window(*route.context, sender.window_label)) {
    respond(Reply::failure("the window `" + sender.window_label + "` may not send messages"));
    return;
  }
  auto message = parse_page_message(text);
  if (!message) {
    respond(Reply::failure(message.error()));
    return;
  }
  PageMessage& m = message.value();

  // Shell operations are answered right here and never reach the program's handler, even when the
  // permission set denies them.
  if (m.cmd.starts_with(kShellOperationPrefix)) {
    if (!route.context->permissions.allows(m.cmd, sender.window_label, sender.local_page)) {
      respond(Reply::failure(m.cmd + " not allowed on window `" + sender.window_label + "`"));
      return;
    }
    respond(route.operations->run(m.cmd, m.args));
    return;
  }

  // The ReplyOnce is shared, so it outlives this call when the handler keeps request.reply to
  // answer later.
  auto once = std::make_shared<ReplyOnce>(m.cmd, std::move(respond));
  CommandRequest request;
  request.name = m.cmd;
  request.payload = std::move(m.args);
  request.app = route.app;
  request.window = route.window;
  request.reply = [once](Reply reply) { once->give(std::move(reply)); };
  // A handler that returns false without replying gets "not found". If it replied before returning
  // false, its reply stands. If it returns true without replying, the ReplyOnce destructor answers
  // once the callback is dropped.
  const bool handled = route.handler && route.handler(std::move(request));
  if (!handled && !once->done()) once->give(Reply::failure("command " + m.cmd + " not found"));
}

}  // namespace shell
