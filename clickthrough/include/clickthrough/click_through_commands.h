// The bodies of the page's commands `update_regions` and `set_click_through`. Main thread.
#pragma once

#include "clickthrough/click_through.h"
#include "shell/command.h"
#include "shell/result.h"

namespace clickthrough {

// Decodes `regions` whole and only then replaces the stored list; on a refusal the stored list stays as it
// was and the error is the shell's argument error for `regions` of `update_regions`. The calling window, when
// there is one, is given the new list as its interactive parts (Window::set_interactive_parts).
shell::Status update_regions(ClickThrough& state, const shell::Json& regions, shell::Window* window = nullptr);

// Switches pass-through for the calling window (set_pass_through).
shell::Status set_click_through(shell::Window& window, shell::App& app, ClickThrough& state, bool ignore);

// Take the command's arguments in the protocol's order (update_regions: state, regions;
// set_click_through: window, state, ignore), run the body and give its reply. The first argument that
// cannot be taken is the reply and the body does not run. The caller delivers the reply.
shell::Reply update_regions_command(const shell::CommandRequest& request);
shell::Reply set_click_through_command(const shell::CommandRequest& request);

}  // namespace clickthrough
