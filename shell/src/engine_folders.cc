#include "engine_folders.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "shell/rename_aside.h"

namespace shell {
namespace {

// A folder of this user that nobody else may write into: whatever is inside was put there by the user.
bool kept(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int make_private_engine_folder(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.parent_path().c_str(), 0700) != 0) return errno;

  // Set aside what may not be kept, then make the folder; a name planted again in between fails below.
  struct stat found {};
  if (::lstat(folder.c_str(), &found) == 0) {
    if (S_ISLNK(found.st_mode)) {
      if (::unlink(folder.c_str()) != 0) return errno;
    } else if (!kept(found)) {
      if (const int error = rename_aside(folder)) return error;
    }
  } else if (errno != ENOENT) {
    return errno;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;

  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!kept(info)) {
    error = EPERM;  // planted between the checks: not the engine's
  } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    error = errno;
  }
  ::close(fd);
  return error;
}

}  // namespace shell
