// The focus listener of the window `tillet`: always-on-top follows the keyboard focus.
#pragma once

#include "shell/window.h"

namespace host {

// On a focus change sets the window's always-on-top flag to the new focus state (result ignored); every
// other event is ignored. Main thread.
void keep_topmost_while_focused(shell::Window& window, const shell::WindowEvent& event);

}  // namespace host
