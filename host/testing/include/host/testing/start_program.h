// Test-only: the program started inside a test process, under the shell's harness, as run_app would start it.
#pragma once

#include <memory>

#include "host/run_app.h"
#include "shell/app.h"
#include "shell/result.h"
#include "shell/testing/harness.h"

namespace host::testing {

// Builds the application from `builder` (by default the one run_app configures: the ClickThrough state,
// dispatch_command, setup_app) and the program's context (program_context), reports ready, creates the window
// and runs the set-up hook. Does not wait for the page. Fails when the context or the application cannot be
// built or the hook fails. A test that swaps a part (e.g. the command handler) passes program_builder() with
// that part replaced.
shell::Result<std::unique_ptr<shell::testing::Harness>> start_program(shell::Builder builder = program_builder());

}  // namespace host::testing
