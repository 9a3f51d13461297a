#include "shell/rename_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace shell {

int rename_aside(const std::filesystem::path& path) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = path.native() + ".aside." + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a free name, then the plain rename.
    struct stat taken {};
    if (::lstat(aside.c_str(), &taken) == 0) continue;
    if (errno != ENOENT) return errno;
    return ::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
  }
  return EEXIST;
}

}  // namespace shell
