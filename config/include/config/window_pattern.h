// Compiling a window-label pattern (shell-style glob) for the page permission set.
#pragma once

#include <string_view>

#include "shell/app_context.h"
#include "shell/result.h"

namespace config {

// `?` one character, `*` any run, `**` any run of path components (it must stand as a whole component:
// "a/**/b", "**/b", "a/**"), `[abc]` / `[a-z]` one listed character, `[!abc]` one character not listed;
// every other character matches itself. Fails for an unclosed class, `***`, or `**` inside a component.
shell::Result<shell::GlobPattern> compile_window_pattern(std::string_view text);

}  // namespace config
