// The text of a failed system call, as the shell and the program word it.
#pragma once

#include <string>

#include "shell/result.h"

namespace shell {

// "<system message> (os error N)" for the errno value `code`.
std::string os_error_text(int code);

// A failure carrying os_error_text(code).
Error os_error(int code);

}  // namespace shell
