// Moving something that stands in a name the program needs out of the way, kept whole beside it.
#pragma once

#include <filesystem>

namespace shell {

// Renames `path` to the first free "<path>.aside.<n>" (n from 1); a name taken meanwhile is never replaced.
// Returns 0, or the errno value of the failure (EEXIST when every name up to n = 1000 is taken).
int rename_aside(const std::filesystem::path& path);

}  // namespace shell
