// The shell's own `shell:` operations of one window's page: a name-to-handler table that takes the arguments,
// keeps the page's bookkeeping (the events it listens to, its menus by resource id) and leaves what needs the
// window system to the window. Platform-free.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "page_message.h"
#include "shell/command.h"
#include "shell/result.h"

namespace shell {

struct MenuEntry {
  std::string id;
  std::string text;
};

// Reads the page's menu items: [{id: string, text: string}, ...].
Result<std::vector<MenuEntry>> parse_menu_entries(const Json& items);

// What the operations ask of the window that carries them out. Main thread.
class OperationTarget {
 public:
  virtual ~OperationTarget() = default;
  virtual Status start_dragging() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  // Shows the menu at the latest pointer press; picking an item emits `shell:menu` with {id} to the page.
  virtual Status show_menu(const std::vector<MenuEntry>& entries) = 0;
};

class WindowOperations final : public ShellOperations {
 public:
  // `target` outlives this.
  explicit WindowOperations(OperationTarget& target) : target_(target) {}

  // Runs `operation` with its arguments: the reply the page gets, with an argument error for missing or
  // mistyped arguments and "unknown operation <name>" for a name not in the table.
  Reply run(std::string_view operation, const Json& args) override;

  // Whether the page listens to `event` (native emits only those).
  bool listens(std::string_view event) const { return listened_.contains(event); }

  // Forgets what the page set up (listened events, menus): the page is gone. Resource ids are not reused.
  void forget_page();

 private:
  struct Operation {
    std::string_view name;
    Reply (WindowOperations::*run)(std::string_view operation, const Json& args);
  };
  static const Operation kOperations[];

  Reply start_dragging(std::string_view operation, const Json& args);
  Reply toggle_maximize(std::string_view operation, const Json& args);
  Reply set_ignore_cursor_events(std::string_view operation, const Json& args);
  Reply set_always_on_top(std::string_view operation, const Json& args);
  Reply listen(std::string_view operation, const Json& args);
  Reply unlisten(std::string_view operation, const Json& args);
  Reply new_menu(std::string_view operation, const Json& args);
  Reply popup_menu(std::string_view operation, const Json& args);
  Reply close_resource(std::string_view operation, const Json& args);

  using Menus = std::map<std::uint32_t, std::vector<MenuEntry>>;
  // The menu named by the argument `rid`.
  Result<Menus::iterator> menu_arg(std::string_view operation, const Json& args);

  OperationTarget& target_;
  std::set<std::string, std::less<>> listened_;
  Menus menus_;
  std::uint32_t next_rid_ = 1;
};

}  // namespace shell
