// Routing one message of a page: the sender check, the program's commands and the shell's own operations.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_context.h"
#include "shell/command.h"
#include "shell/result.h"

namespace shell {

// Names of the shell's own operations start with this prefix; every other name is a program command.
inline constexpr std::string_view kShellOperationPrefix = "shell:";

struct PageMessage {
  std::string cmd;
  Json args;
};

// Bounds on a message's text, checked before it is parsed. The size leaves room for a saved list loaded from a
// file of several MiB, which is saved back whole; the page's own arguments nest a few levels at most.
inline constexpr std::size_t kPageMessageMaxBytes = 32 * 1024 * 1024;
inline constexpr int kPageMessageMaxDepth = 64;

// Refuses a text longer than kPageMessageMaxBytes or whose arrays and objects nest deeper than
// kPageMessageMaxDepth (the message object itself is the first level). A scan, not a parse: it needs no
// recursion and no memory, and for JSON text it counts exactly the nesting that the parser would build.
Status check_page_message_bounds(std::string_view text);

// Parses the text the bridge object sends: {"cmd": <string>, "args": <any>}, within the bounds above.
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
  const AppContext* context = nullptr;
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
