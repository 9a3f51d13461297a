// Feeds arbitrary text to the shell's page-message router as the program's own page in its window: the bounds
// and parse of the text, the permission set, then either the program's command dispatcher or the shell's
// operations, whose arguments are taken with the window's own helpers. Every message must get exactly one
// reply, a failure must carry a text, a message beyond the bounds must reach neither side, and nothing may
// crash or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickthrough/click_through.h"
#include "config/build_app_context.h"
#include "host/dispatch_command.h"
#include "page_message.h"
#include "popup_menu.h"
#include "recording_window.h"
#include "shell/command_args.h"
#include "test_app.h"

// The build renders the window icon from the program's picture; the router does not look at it.
namespace config {
std::span<const std::uint8_t> window_icon_pixels() { return {}; }
}  // namespace config

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::Reply;

// The window's shell operations with their arguments taken as the window takes them; what would touch GTK
// (dragging, maximising, showing a menu) just succeeds.
class Operations final : public shell::ShellOperations {
 public:
  Reply run(std::string_view operation, const Json& args) override {
    ++calls;
    if (operation == "shell:window|start_dragging" || operation == "shell:window|toggle_maximize") {
      return Reply::success();
    }
    if (operation == "shell:window|set_ignore_cursor_events" || operation == "shell:window|set_always_on_top") {
      const char* key = operation == "shell:window|set_ignore_cursor_events" ? "ignore" : "alwaysOnTop";
      auto value = shell::typed_operation_arg<bool>(operation, args, key, &Json::is_boolean, "a boolean");
      return value ? Reply::success() : Reply::failure(value.error());
    }
    if (operation == "shell:event|listen" || operation == "shell:event|unlisten") {
      auto event = shell::typed_operation_arg<std::string>(operation, args, "event", &Json::is_string, "a string");
      if (!event) return Reply::failure(event.error());
      if (operation == "shell:event|listen") {
        listened.insert(event.value());
      } else {
        listened.erase(event.value());
      }
      return Reply::success();
    }
    if (operation == "shell:menu|new") {
      auto items = shell::operation_arg(operation, args, "items");
      if (!items) return Reply::failure(items.error());
      auto entries = shell::parse_menu_entries(*items.value());
      if (!entries) return Reply::failure(entries.error());
      const auto rid = next_rid++;
      menus.emplace(rid, std::move(entries).value());
      return Reply::success(rid);
    }
    if (operation == "shell:menu|popup" || operation == "shell:resources|close") {
      auto rid = shell::typed_operation_arg<std::uint32_t>(operation, args, "rid", &Json::is_number_unsigned,
                                                           "a resource id");
      if (!rid) return Reply::failure(rid.error());
      auto menu = menus.find(rid.value());
      if (menu == menus.end()) return Reply::failure("no resource with id " + std::to_string(rid.value()));
      if (operation == "shell:resources|close") menus.erase(menu);
      return Reply::success();
    }
    return Reply::failure("unknown operation " + std::string(operation));
  }

  int calls = 0;
  std::set<std::string, std::less<>> listened;
  std::map<std::uint32_t, std::vector<shell::MenuEntry>> menus;
  std::uint32_t next_rid = 1;
};

struct World {
  std::shared_ptr<tillet_test::TestApp> app = std::make_shared<tillet_test::TestApp>();
  std::shared_ptr<tillet_test::RecordingWindow> window = std::make_shared<tillet_test::RecordingWindow>();
  shell::AppContext context;
  Operations operations;
  fs::path data_home;
};

int g_commands = 0;

bool counting_dispatch(shell::CommandRequest request) {
  ++g_commands;
  return tillet_lib::dispatch_command(std::move(request));
}

World& world() {
  static World* w = [] {
    // Saves land on a memory-backed folder when there is one; each flush then costs nothing.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "quillet-fuzz-XXXXXX").string();
    auto* made = new World;
    made->data_home = mkdtemp(pattern.data());
    setenv("XDG_DATA_HOME", made->data_home.c_str(), 1);
    made->app->state().manage(tillet_lib::click_through_type_key(), new tillet_lib::ClickThrough,
                              &tillet_lib::release_click_through);
    auto context = config::build_app_context({}, {}, {});
    if (!context) std::abort();
    made->context = std::move(context).value();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(world().data_home, ignored);
    });
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  shell::MessageRoute route;
  route.context = &w.context;
  route.operations = &w.operations;
  route.handler = &counting_dispatch;
  route.app = w.app;
  route.window = w.window;
  w.operations.calls = 0;
  g_commands = 0;
  int replies = 0;
  std::vector<std::string> set_aside;
  shell::route_page_message(text, shell::MessageSender{"tillet", true}, route, [&](Reply reply) {
    ++replies;
    if (!reply.ok && reply.error.empty()) std::abort();
    // A reply goes back to the page as text.
    if (reply.ok) (void)shell::reply_text(reply.value);
    if (reply.ok && reply.value.is_string()) set_aside.push_back(reply.value.get<std::string>());
  });
  if (replies != 1) std::abort();
  if (!shell::check_page_message_bounds(text) && (w.operations.calls != 0 || g_commands != 0)) std::abort();

  for (const auto& path : set_aside) {
    if (path.starts_with(w.data_home.string() + "/")) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
  w.app->exit_requests.clear();
  w.window->ignore_calls.clear();
  if (w.operations.menus.size() > 1000) w.operations.menus.clear();
  if (w.operations.listened.size() > 1000) w.operations.listened.clear();
  return 0;
}
