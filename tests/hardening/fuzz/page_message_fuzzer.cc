// Feeds arbitrary text to the shell's page-message router as the program's own page in its window: the bounds
// and parse of the text, the permission set, then either the program's command dispatcher or the shell's
// operations, through the window's own table of them. Every message must get exactly one
// reply, a failure must carry a text, a message beyond the bounds must reach neither side, and nothing may
// crash or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickthrough/click_through.h"
#include "config/build_app_context.h"
#include "host/dispatch_command.h"
#include "page_message.h"
#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"
#include "shell_operations.h"
#include "store/saved_list_store.h"
#include "store/testing/temp_data_home.h"

// The build renders the window icon from the program's picture; the router does not look at it.
namespace config {
std::span<const std::uint8_t> window_icon_pixels() { return {}; }
}  // namespace config

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::Reply;

// The window's own table of shell operations over a window whose every action (dragging, maximising, showing a
// menu) just succeeds; counts the calls that reach it.
class NoWindow final : public shell::OperationTarget {
 public:
  shell::Status start_dragging() override { return shell::success(); }
  shell::Status toggle_maximize() override { return shell::success(); }
  shell::Status set_ignore_cursor_events(bool) override { return shell::success(); }
  shell::Status set_always_on_top(bool) override { return shell::success(); }
  shell::Status show_menu(const std::vector<shell::MenuEntry>&) override { return shell::success(); }
};

class Operations final : public shell::ShellOperations {
 public:
  Reply run(std::string_view operation, const Json& args) override {
    ++calls;
    // The page's menus and listened events pile up over a run; let them go now and then.
    if (++since_forgotten > 1000) {
      table.forget_page();
      since_forgotten = 0;
    }
    return table.run(operation, args);
  }

  int calls = 0;
  int since_forgotten = 0;
  NoWindow window;
  shell::WindowOperations table{window};
};

struct World {
  std::shared_ptr<shell::testing::StandInApp> app = std::make_shared<shell::testing::StandInApp>();
  std::shared_ptr<shell::testing::StandInWindow> window = std::make_shared<shell::testing::StandInWindow>("tillet");
  shell::AppContext context;
  Operations operations;
};

int g_commands = 0;

bool counting_dispatch(shell::CommandRequest request) {
  ++g_commands;
  return host::dispatch_command(std::move(request));
}

// Saves land on a memory-backed folder when there is one; each flush then costs nothing. Removed at exit.
const store::testing::TempDataHome& data_home() {
  static const store::testing::TempDataHome home(fs::exists("/dev/shm") ? fs::path("/dev/shm")
                                                                        : fs::temp_directory_path());
  return home;
}

World& world() {
  static World* w = [] {
    (void)data_home();
    auto* made = new World;
    made->app->state().manage(clickthrough::click_through_type_key(), new clickthrough::ClickThrough,
                              &clickthrough::release_click_through);
    made->app->state().manage(store::saved_list_store_type_key(), new store::SavedListStore,
                              &store::release_saved_list_store);
    auto context = config::build_app_context({}, {}, {});
    if (!context) std::abort();
    made->context = std::move(context).value();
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
    if (path.starts_with(data_home().root().string() + "/")) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
  w.app->forget_calls();
  w.window->forget_calls();
  return 0;
}
