// Routing one message of a page: the sender check, the program's commands and the shell's own operations.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "shell/command.h"
#include "shell/result.h"

namespace shell {

// Names of the shell's own operations start with this prefix; every other name is a program command.
inline constexpr std::string_view kShellOperationPrefix = "shell:";

struct PageMessage {
  std::string cmd;
  Json args;
};

// Parses the text the bridge object sends: {"cmd": <string>, "args": <any>}.
Result<PageMessage> parse_page_message(std::string_view text);

// The shell's own operations, carried out for the calling window. Called only for permitted operations.
class ShellOperations {
 public:
  virtual ~ShellOperations() = default;
  virtual Reply run(std::string_view operation, const Json& args) = 0;
};

struct MessageSender {
  std::string window_label;
  bool local_page = false;  // the web view shows a page of the application's own origin
};

struct MessageRoute {
  const config::AppContext* context = nullptr;
  ShellOperations* operations = nullptr;
  CommandHandler handler = nullptr;
  AppHandle app;
  std::shared_ptr<Window> window;
};

// Answers one message exactly once through `respond`: refused when the sender is not the application's own
// page in one of its configured windows; a `shell:` operation only when the page permission set allows it;
// anything else goes to the program's command handler ("command <name> not found" when it declines).
void route_page_message(std::string_view text, const MessageSender& sender, const MessageRoute& route,
                        std::function<void(Reply)> respond);

// The text sent back for a successful reply (the bridge object parses it).
std::string reply_text(const Json& value);

}  // namespace shell
