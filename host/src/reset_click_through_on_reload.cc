/*
 * On a page reload, empties the shared region list and turns pass-through off.
 */
#include "host/reset_click_through_on_reload.h"

#include <mutex>
#include <utility>
#include <vector>

#include "clickthrough/click_through.h"

namespace host {

void reset_click_through_on_reload(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::kPageReloaded) return;
  clickthrough::ClickThrough* state = clickthrough::find_click_through(app.state());
  if (!state) return;
  std::vector<clickthrough::Region> old;
  {
    std::lock_guard lock(state->regions_mu);
    // Swapping under the lock lets the old regions be freed after the lock is released.
    old.swap(state->regions);
  }
  (void)clickthrough::set_pass_through(window, app, *state, false);
}

}  // namespace host
