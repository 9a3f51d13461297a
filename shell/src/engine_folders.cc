/*
 * The parent is made by make_folders, and then the folder name is opened in it without following
 * links, in up to kMostLooks rounds. The user's own private folder is tightened by make_private
 * and returned. Anything else is set aside, and the loop looks again. A missing name is created
 * with mode 0700 and checked on the next round rather than trusted.
 */
#include "engine_folders.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "shell/folder.h"

namespace shell {
namespace {

// Number of open-and-check rounds before giving up with EAGAIN.
constexpr int kMostLooks = 4;

}  // namespace

FileStatus make_private_engine_folder(Files& files, const std::filesystem::path& folder) {
  auto parent = make_folders(files, folder.parent_path());
  if (!parent) return parent.error();
  const std::string name = folder.filename().string();
  for (int look = 0; look < kMostLooks; ++look) {
    // A link fails with ELOOP or ENOTDIR, as a file does.
    const int fd = files.openat(parent.value().fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) {
      OpenFile opened(files, fd);
      auto info = stat_of(opened);
      if (!info) return info.error();
      // make_private drops group and other bits, e.g. mode 0750 becomes 0700.
      if (users_own_and_private(files, info.value())) return make_private(opened);
      auto moved = set_aside(parent.value(), name, FileId::of(info.value()),
                             [&](int n) { return aside_name(name, n); });
      // EAGAIN means the name changed between the look and the rename; the next round looks again.
      if (!moved && moved.code() != EAGAIN) return moved.error();
      continue;
    }
    if (errno == ENOENT) {
      // EEXIST means something else made the name meanwhile; the next round judges what it is.
      if (files.mkdirat(parent.value().fd(), name.c_str(), 0700) != 0 && errno != EEXIST) return file_error(errno);
      continue;  // opened and checked next time round
    }
    if (errno != ELOOP && errno != ENOTDIR) return file_error(errno);
    auto seen = stat_at(parent.value(), name);
    if (!seen) {
      // The name vanished between the failed open and the stat, so the next round looks again.
      if (seen.not_found()) continue;
      return seen.error();
    }
    auto moved = set_aside(parent.value(), name, FileId::of(seen.value()), [&](int n) { return aside_name(name, n); });
    if (!moved && moved.code() != EAGAIN) return moved.error();
  }
  // Reached only when every round found the name replaced again.
  return file_error(EAGAIN, folder.string() + " keeps being taken by something other than a private folder");
}

}  // namespace shell
