#include "host/reset_click_through_on_reload.h"

#include <mutex>
#include <utility>
#include <vector>

#include "clickthrough/click_through.h"

namespace tillet_lib {

void reset_click_through_on_reload(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::kPageReloaded) return;
  ClickThrough* state = find_click_through(app.state());
  if (!state) return;
  std::vector<Region> old;
  {
    std::lock_guard lock(state->regions_mu);
    old.swap(state->regions);
  }
  (void)set_pass_through(window, app, *state, false);
}

}  // namespace tillet_lib
