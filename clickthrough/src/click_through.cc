#include "clickthrough/click_through.h"

#include "shell/command_args.h"

namespace clickthrough {
namespace {

constexpr char kTypeIdentity = 0;

}  // namespace

shell::StateKey click_through_type_key() { return shell::StateKey{&kTypeIdentity, "tillet_lib::ClickThrough"}; }

ClickThrough* find_click_through(const shell::StateRegistry& registry) {
  return static_cast<ClickThrough*>(registry.find(click_through_type_key()));
}

shell::Result<ClickThrough*> click_through_state_arg(const shell::CommandRequest& request) {
  auto state = shell::arg_state(request, click_through_type_key(), "state");
  if (!state) return shell::failure(state.error());
  return static_cast<ClickThrough*>(state.value());
}

void release_click_through(void* state) { delete static_cast<ClickThrough*>(state); }

shell::Status set_pass_through(shell::Window& window, shell::App& app, ClickThrough& state, bool wanted) {
  const bool previous = state.enabled.exchange(wanted, std::memory_order_seq_cst);
  if (previous == wanted) return shell::success();
  if (auto switched = window.set_ignore_cursor_events(wanted); !switched) return switched;
  // A caller that switched the flag back after this exchange may have reached the window first: the window
  // follows the flag as it stands now.
  for (bool applied = wanted;;) {
    const bool now = state.enabled.load(std::memory_order_seq_cst);
    if (now == applied || !window.set_ignore_cursor_events(now)) break;
    applied = now;
  }
  (void)app.emit("click-through", shell::Json(wanted));
  return shell::success();
}

}  // namespace clickthrough
