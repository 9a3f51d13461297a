// The web engine's own folders (its website data and its cache), made private to the user before it starts.
#pragma once

#include <filesystem>

namespace shell {

// Makes `folder` with every missing parent, each with mode 0700, the XDG base-directory rule for folders that a
// program creates. The folder itself is the engine's alone: when it exists already as a folder of this user,
// reached without a link, it is made 0700 as well. Returns 0 or the errno value of the step that failed; a link
// in its place is left alone and fails.
int make_private_engine_folder(const std::filesystem::path& folder);

}  // namespace shell
