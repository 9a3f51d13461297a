// How the web engine draws, chosen before it starts.
#pragma once

#include <filesystem>

namespace shell {

// Whether `dri_folder` holds a GPU render node (a character device named renderD*) that this user may open for
// reading and writing. Without one, Mesa runs the engine's GL in software.
bool has_usable_render_node(const std::filesystem::path& dri_folder);

// Switches the engine to CPU rasterisation where GL would be software. Sets a process environment variable that
// the engine's processes read when they start: call it before any other thread runs and before the web context
// exists.
void choose_rasterisation();

}  // namespace shell
