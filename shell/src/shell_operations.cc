/*
 * Dispatches a page's `shell:` operations by name through a fixed table of member handlers. Each
 * handler turns bad arguments into a failure Reply, or forwards to the OperationTarget. listen,
 * unlisten, new_menu and close_resource only edit the window's own state: the set of listened
 * event names and the menus keyed by resource id. A menu is created by new_menu, then named by the
 * returned rid in popup and close.
 */
#include "shell_operations.h"

#include <utility>

#include "shell/command_args.h"

namespace shell {

// Searched in order by run, so a name listed twice would only ever reach its first handler.
const WindowOperations::Operation WindowOperations::kOperations[] = {
    {"shell:window|start_dragging", &WindowOperations::start_dragging},
    {"shell:window|toggle_maximize", &WindowOperations::toggle_maximize},
    {"shell:window|set_ignore_cursor_events", &WindowOperations::set_ignore_cursor_events},
    {"shell:window|set_always_on_top", &WindowOperations::set_always_on_top},
    {"shell:event|listen", &WindowOperations::listen},
    {"shell:event|unlisten", &WindowOperations::unlisten},
    {"shell:menu|new", &WindowOperations::new_menu},
    {"shell:menu|popup", &WindowOperations::popup_menu},
    {"shell:resources|close", &WindowOperations::close_resource},
};

// Stops at the first malformed item, so one bad entry rejects the whole list. An empty array
// yields an empty menu, and duplicate ids are kept as given.
Result<std::vector<MenuEntry>> parse_menu_entries(const Json& items) {
  if (!items.is_array()) return failure("invalid argument `items`: expected a sequence");
  std::vector<MenuEntry> entries;
  for (const auto& item : items) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || !item.contains("text") ||
        !item["text"].is_string()) {
      return failure("invalid argument `items`: every item needs a string `id` and a string `text`");
    }
    entries.push_back(MenuEntry{item["id"].get<std::string>(), item["text"].get<std::string>()});
  }
  return entries;
}

Reply WindowOperations::run(std::string_view operation, const Json& args) {
  for (const Operation& op : kOperations) {
    if (operation == op.name) return (this->*op.run)(operation, args);
  }
  return Reply::failure("unknown operation " + std::string(operation));
}

void WindowOperations::forget_page() {
  listened_.clear();
  menus_.clear();
}

Reply WindowOperations::start_dragging(std::string_view, const Json&) { return Reply::from(target_.start_dragging()); }

Reply WindowOperations::toggle_maximize(std::string_view, const Json&) {
  return Reply::from(target_.toggle_maximize());
}

Reply WindowOperations::set_ignore_cursor_events(std::string_view operation, const Json& args) {
  auto ignore = typed_operation_arg<bool>(operation, args, "ignore", &Json::is_boolean, "a boolean");
  if (!ignore) return Reply::failure(ignore.error());
  return Reply::from(target_.set_ignore_cursor_events(ignore.value()));
}

Reply WindowOperations::set_always_on_top(std::string_view operation, const Json& args) {
  auto on = typed_operation_arg<bool>(operation, args, "alwaysOnTop", &Json::is_boolean, "a boolean");
  if (!on) return Reply::failure(on.error());
  return Reply::from(target_.set_always_on_top(on.value()));
}

Reply WindowOperations::listen(std::string_view operation, const Json& args) {
  auto event = typed_operation_arg<std::string>(operation, args, "event", &Json::is_string, "a string");
  if (!event) return Reply::failure(event.error());
  // A set: listening twice to one event keeps it once, so a single unlisten ends it.
  listened_.insert(std::move(event).value());
  return Reply::success();
}

Reply WindowOperations::unlisten(std::string_view operation, const Json& args) {
  auto event = typed_operation_arg<std::string>(operation, args, "event", &Json::is_string, "a string");
  if (!event) return Reply::failure(event.error());
  // Erasing an event that was never listened to is not an error.
  listened_.erase(event.value());
  return Reply::success();
}

Reply WindowOperations::new_menu(std::string_view operation, const Json& args) {
  auto items = operation_arg(operation, args, "items");
  if (!items) return Reply::failure(items.error());
  auto entries = parse_menu_entries(*items.value());
  if (!entries) return Reply::failure(entries.error());
  // Post-increment: the first menu gets rid 1, the next 2. forget_page leaves the counter alone,
  // so a new page does not get the ids of the page before it.
  const auto rid = next_rid_++;
  menus_.emplace(rid, std::move(entries).value());
  return Reply::success(rid);
}

Reply WindowOperations::popup_menu(std::string_view operation, const Json& args) {
  auto menu = menu_arg(operation, args);
  if (!menu) return Reply::failure(menu.error());
  // The menu stays stored after it is shown, so the same rid can pop it up again.
  return Reply::from(target_.show_menu(menu.value()->second));
}

Reply WindowOperations::close_resource(std::string_view operation, const Json& args) {
  auto menu = menu_arg(operation, args);
  if (!menu) return Reply::failure(menu.error());
  // Only menus are resources here, so any other rid has already failed in menu_arg.
  menus_.erase(menu.value());
  return Reply::success();
}

// Requires an unsigned integer `rid`, so a negative or fractional number fails as not a resource
// id. An id never issued or already closed fails with its number in the message.
Result<WindowOperations::Menus::iterator> WindowOperations::menu_arg(std::string_view operation, const Json& args) {
  auto rid = typed_operation_arg<std::uint32_t>(operation, args, "rid", &Json::is_number_unsigned, "a resource id");
  if (!rid) return failure(rid.error());
  auto menu = menus_.find(rid.value());
  if (menu == menus_.end()) return failure("no resource with id " + std::to_string(rid.value()));
  return menu;
}

}  // namespace shell
