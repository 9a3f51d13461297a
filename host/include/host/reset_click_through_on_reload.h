// The click-through state of a page that is gone: when the window's page is loaded again after its renderer
// ended, the regions it reported and the pass-through it asked for no longer hold.
#pragma once

#include "shell/app.h"
#include "shell/window.h"

namespace host {

// On the window's page being loaded again: empties the region list (so the cursor watcher switches nothing
// from the old page's regions) and switches pass-through off, so the new page gets the mouse and starts from
// the state it assumes. Every other event is ignored. Main thread.
void reset_click_through_on_reload(shell::App& app, shell::Window& window, const shell::WindowEvent& event);

}  // namespace host
