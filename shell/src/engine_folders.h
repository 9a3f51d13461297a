// The web engine's own folders (its website data and its cache), made private to the user before it starts.
#pragma once

#include <filesystem>

namespace shell {

// Makes `folder` the engine's alone before the engine writes anything into it. Missing parents are made with
// mode 0700, the XDG base-directory rule for folders that a program creates. The folder itself is kept when it
// is a folder of this user that nobody else could write into; it is made 0700 then. Anything else in its place
// is set aside and a fresh 0700 folder made: a link is removed (its target is never touched), and a folder of
// another user, one that others could write into (and so could have planted links inside), or anything that is
// not a folder is renamed to "<name>.aside.<n>" beside it. Returns 0 or the errno value of the step that failed;
// on failure the folder must not be handed to the engine.
int make_private_engine_folder(const std::filesystem::path& folder);

}  // namespace shell
