/*
 * Turns an OS error code into text: the system's message followed by the code.
 */
#include "shell/os_error.h"

#include <system_error>

namespace shell {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return failure(os_error_text(code)); }

}  // namespace shell
