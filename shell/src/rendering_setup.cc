#include "rendering_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "shell/files.h"

namespace shell {

bool has_usable_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    struct stat node;
    Files& files = system_files();
    if (files.fstatat(AT_FDCWD, entry.path().c_str(), &node, 0) != 0 || !S_ISCHR(node.st_mode)) continue;
    if (files.faccessat(AT_FDCWD, entry.path().c_str(), R_OK | W_OK, 0) == 0) return true;
  }
  return false;
}

// The web view keeps the engine's accelerated compositing (policy "always"): without it a transparent view keeps
// its old pixels wherever the page turns transparent again (a fold, a shorter paper, the crumple, the ball's
// path, a dismissed notice). Where GL is software (no render node: virtual machines, remote desktops, Xvfb),
// the engine's default GL rasterisation on Mesa's llvmpipe showed the first paper about 4.5 s after start with
// 580 MiB across the processes, against about 1 s and 450 MiB when it rasterises on the CPU and still composites
// with GL; in steady use it took as much CPU or less (bench/RESULTS.md). A value already set is kept, so
// WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 (the engine reads "0" as off) measures GL rasterisation anywhere.
void choose_rasterisation() {
  if (!has_usable_render_node("/dev/dri")) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace shell
