// The web engine's own folders (its website data and its cache), made private to the user before it starts.
#pragma once

#include <filesystem>

#include "shell/files.h"

namespace shell {

// Makes `folder` the engine's alone before the engine writes anything into it. Missing parents are made with
// mode 0700, the XDG base-directory rule for folders that a program creates. The folder itself is kept when it
// is a folder of the user's own that nobody else can write into. Anything else in its place is set aside (a
// link, a folder of another user or one that others could write into and so could have planted links inside,
// anything that is not a folder: renamed to "<name>.aside.<n>" beside it, kept whole, a link's target never
// touched) and a fresh 0700 folder made. On failure the folder must not be handed to the engine.
FileStatus make_private_engine_folder(Files& files, const std::filesystem::path& folder);

}  // namespace shell
