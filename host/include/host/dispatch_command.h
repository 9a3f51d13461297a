// The program's command handler: carries the page's six commands to their native bodies.
#pragma once

#include "shell/command.h"

namespace host {

// Handles `quit`, `load_state`, `save_state`, `quarantine_state`, `update_regions` and `set_click_through`,
// matched exactly, and gives the request its one reply before returning true. Declines every other name
// without a reply (false); the shell then answers that the command was not found. Main thread.
bool dispatch_command(shell::CommandRequest request);

// The body of `quit`: posts the exit request with code 0; when the loop can no longer take it, runs the
// shell's clean-up and ends the process with status 0 at once, without a reply.
void quit(shell::App& app);

}  // namespace host
