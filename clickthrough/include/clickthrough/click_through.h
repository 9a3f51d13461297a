// The native click-through state shared by the commands (main thread) and the cursor watcher (its own thread).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "clickthrough/region.h"
#include "shell/app.h"
#include "shell/command.h"
#include "shell/result.h"
#include "shell/state_registry.h"
#include "shell/window.h"

namespace clickthrough {

struct ClickThrough {
  // Held only for one whole-list replace or one scan; never while calling the window, waiting for a
  // reading, emitting or switching pass-through.
  std::mutex regions_mu;
  std::vector<Region> regions;  // GUARDED_BY(regions_mu)

  // The window's pass-through as last switched by set_pass_through. Changed only by its exchange.
  std::atomic<bool> enabled{false};
};

// The identity under which the state is registered and looked up. The registry names it in its messages by the
// program library's name for the state, "tillet_lib::ClickThrough", not by the C++ namespace it lives in.
shell::StateKey click_through_type_key();

// The registered state, or nullptr. Takes only the registry's own lock.
ClickThrough* find_click_through(const shell::StateRegistry& registry);

// The state as the argument `state` of the request's command, or the shell's state-not-managed error.
shell::Result<ClickThrough*> click_through_state_arg(const shell::CommandRequest& request);

// The registry's release function for the state: frees it with its region list.
void release_click_through(void* state);

// Switches the window's mouse pass-through. Only the caller whose exchange changed `enabled` calls the
// window and, when the window accepted it, emits `click-through` with the new value. A failed window call
// is returned as the shell's error text; `enabled` keeps the wanted value. Any thread.
shell::Status set_pass_through(shell::Window& window, shell::App& app, ClickThrough& state, bool wanted);

}  // namespace clickthrough
