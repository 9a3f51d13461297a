#include "store/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace tillet_lib {
namespace {

namespace fs = std::filesystem;

std::error_code system_error(int code) { return std::error_code(code, std::system_category()); }

bool flush_unsupported(int code) { return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP; }

}  // namespace

std::error_code flush_folder(FileSystem& files, const fs::path& folder) {
  const int fd = files.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return system_error(errno);
  if (files.fsync(fd) != 0 && !flush_unsupported(errno)) {
    const int code = errno;
    files.close(fd);
    return system_error(code);
  }
  if (files.close(fd) != 0) return system_error(errno);
  return {};
}

std::error_code create_private_folders(FileSystem& files, const fs::path& folder) {
  fs::path target = folder.lexically_normal();
  if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();

  // The missing folders, innermost first.
  std::vector<fs::path> missing;
  for (fs::path at = target; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (files.stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return system_error(errno);
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }

  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (files.mkdir(it->c_str(), 0700) != 0) {
      const int code = errno;
      struct stat info {};
      // Made by another process in the meantime; its maker flushes it.
      if (code == EEXIST && files.stat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      return system_error(code);
    }
    if (const std::error_code error = flush_folder(files, it->parent_path())) return error;
  }
  return {};
}

}  // namespace tillet_lib
