// The label of the program's one window: the configuration names it, the set-up hook, the cursor watcher and
// the page permission set find the window by it.
#pragma once

#include <string_view>

namespace config {

inline constexpr std::string_view kWindowLabel = "tillet";

}  // namespace config
