// The per-user base folders of the XDG base-directory rules (data, cache, configuration).
#pragma once

#include <filesystem>

namespace shell {

enum class UserFolder { kData, kCache, kConfig };

// The base folder from the value of its variable (XDG_DATA_HOME, XDG_CACHE_HOME or XDG_CONFIG_HOME; null when
// unset) and the home folder: the variable when it holds an absolute path, otherwise the default under home
// (~/.local/share, ~/.cache, ~/.config). A relative value is invalid under the rules and is ignored, so the
// folder never depends on where the program was started. Empty when neither gives an absolute path.
std::filesystem::path user_folder(UserFolder which, const char* variable, const char* home);

// The same from the environment and GLib's home folder.
std::filesystem::path user_folder(UserFolder which);

}  // namespace shell
