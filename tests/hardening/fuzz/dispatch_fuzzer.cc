// Feeds arbitrary requests to the program's command dispatcher: the first byte picks the command name, the
// rest is the payload (JSON when it parses, raw bytes otherwise). Every request with one of the six names must
// get exactly one reply and every other name none; nothing may crash or leak.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickthrough/click_through.h"
#include "host/dispatch_command.h"
#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"
#include "store/saved_list_store.h"
#include "store/testing/temp_data_home.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNames[] = {
    "quit",
    "load_state",
    "save_state",
    "quarantine_state",
    "update_regions",
    "set_click_through",
    "Quit",
    "load_state ",
    "",
    "shell:window|start_dragging",
};

struct World {
  std::shared_ptr<shell::testing::StandInApp> app = std::make_shared<shell::testing::StandInApp>();
  std::shared_ptr<shell::testing::StandInWindow> window = std::make_shared<shell::testing::StandInWindow>("tillet");
};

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
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  World& w = world();
  const std::uint8_t selector = data[0];
  const std::string_view name = kNames[selector % std::size(kNames)];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  shell::CommandRequest request;
  request.name = std::string(name);
  nlohmann::json parsed = nlohmann::json::parse(rest, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    request.payload = shell::RawPayload{std::string(rest)};
  } else {
    request.payload = std::move(parsed);
  }
  request.app = w.app;
  if (!(selector & 0x80)) request.window = w.window;
  if (selector & 0x40) {
    w.window->fail(shell::testing::StandInWindow::Operation::kSetIgnoreCursorEvents, "the window is gone");
  } else {
    w.window->succeed(shell::testing::StandInWindow::Operation::kSetIgnoreCursorEvents);
  }
  int replies = 0;
  std::vector<std::string> set_aside;
  request.reply = [&](shell::Reply reply) {
    ++replies;
    if (reply.ok && name == "quarantine_state" && reply.value.is_string()) {
      set_aside.push_back(reply.value.get<std::string>());
    }
    if (!reply.ok && reply.error.empty()) std::abort();
  };

  const bool handled = host::dispatch_command(std::move(request));
  const bool known = std::find(std::begin(kNames), std::begin(kNames) + 6, name) != std::begin(kNames) + 6;
  if (handled != known) std::abort();
  if (replies != (known ? 1 : 0)) std::abort();

  for (const auto& path : set_aside) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  w.app->forget_calls();
  w.window->forget_calls();
  return 0;
}
