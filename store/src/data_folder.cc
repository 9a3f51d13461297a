/*
 * Creates a folder chain with mode 0700, outermost missing folder first, flushing each new
 * folder's parent so that its name lasts. It also tightens an existing folder to 0700 only when
 * this user owns it and it was reached without a link. Every call goes through `FileSystem`, so a
 * test can make any step fail; errors come back as `std::error_code` in the system category.
 */
#include "store/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace store {
namespace {

namespace fs = std::filesystem;

std::error_code system_error(int code) { return std::error_code(code, std::system_category()); }

// EOPNOTSUPP is checked beside ENOTSUP because the two can be different values.
bool flush_unsupported(int code) { return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP; }

}  // namespace

std::error_code flush_folder(FileSystem& files, const fs::path& folder) {
  // An empty path is the current folder: the parent of a bare relative name like "data" is empty.
  const int fd = files.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return system_error(errno);
  // A filesystem that cannot flush folders counts as success, and the folder is still closed
  // below.
  if (files.fsync(fd) != 0 && !flush_unsupported(errno)) {
    // Kept before `close`, which may overwrite `errno`.
    const int code = errno;
    files.close(fd);
    return system_error(code);
  }
  if (files.close(fd) != 0) return system_error(errno);
  return {};
}

std::error_code create_private_folders(FileSystem& files, const fs::path& folder) {
  fs::path target = folder.lexically_normal();
  // A trailing slash leaves an empty file name: "/a/b/" becomes "/a/b", so the walk starts at the
  // folder itself; "/" has no relative path and is kept.
  if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();

  // The missing folders, innermost first.
  std::vector<fs::path> missing;
  // Walks up until a path exists; an existing non-folder on the way gives ENOTDIR, and a relative
  // path ends when its parent becomes empty.
  for (fs::path at = target; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (files.stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR);
      break;
    }
    // Any error other than "does not exist" stops the walk.
    if (errno != ENOENT) return system_error(errno);
    missing.push_back(at);
    // The root is its own parent, so the walk stops there.
    if (at == at.parent_path()) break;
  }

  // Made outermost first, since each mkdir needs its parent to exist.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (files.mkdir(it->c_str(), 0700) != 0) {
      const int code = errno;
      struct stat info {};
      // Made by another process in the meantime; its maker flushes it.
      if (code == EEXIST && files.stat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      return system_error(code);
    }
    // The parent holds the new name, so it is the parent that is flushed; for the outermost new
    // folder that is the existing ancestor.
    if (const std::error_code error = flush_folder(files, it->parent_path())) return error;
  }
  return {};
}

std::error_code make_own_folder_private(FileSystem& files, const fs::path& folder) {
  // `O_NOFOLLOW` keeps a link from being followed, so a linked folder is never opened here.
  const int fd = files.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  // A link fails with ELOOP, or ENOTDIR as asked for a folder.
  if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? std::error_code() : system_error(errno);
  struct stat info {};
  int code = 0;
  if (files.fstat(fd, &info) != 0) {
    code = errno;
  } else if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700 && files.fchmod(fd, 0700) != 0) {
    code = errno;
  }
  // The result of `close` is not checked; the first error, from `fstat` or `fchmod`, is what
  // returns.
  files.close(fd);
  return code == 0 ? std::error_code() : system_error(code);
}

}  // namespace store
