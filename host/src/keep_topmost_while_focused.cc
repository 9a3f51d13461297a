/*
 * Ties always-on-top to focus on each focus event and ignores failures.
 */
#include "host/keep_topmost_while_focused.h"

namespace host {

void keep_topmost_while_focused(shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::kFocused) return;
  (void)window.set_always_on_top(event.focused);
}

}  // namespace host
