#include "shell/folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>

#include <vector>

namespace shell {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 16;
constexpr int kMostAsideNames = 1000;
constexpr int kMostLockLooks = 8;
constexpr char kLinkOthersCanChange[] = "tillet.json is a link that someone else can change";
constexpr char kWayOthersCanChange[] = "tillet.json links through a folder or link that someone else can change";
constexpr char kLinkNotToAFile[] = "not a regular file";
constexpr char kLockKeepsBeingTaken[] = "the lock's name keeps being taken by something other than the lock";

bool flush_unsupported(int code) { return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP; }

bool others_may_write(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool users_or_roots(Files& files, const struct stat& info) { return users_own(files, info) || info.st_uid == 0; }

// A folder passed through: no one else can rename or replace what it holds (a sticky folder lets others add
// names but not move the user's own).
bool safe_to_pass(Files& files, const struct stat& folder) {
  return users_or_roots(files, folder) && (!others_may_write(folder) || (folder.st_mode & S_ISVTX) != 0);
}

// The folder a file is made and renamed in: no one else can make a name in it.
bool safe_to_write_in(Files& files, const struct stat& folder) {
  return users_or_roots(files, folder) && !others_may_write(folder);
}

FileResult<Folder> open_in(const Folder& folder, const std::string& name, int flags) {
  const int fd = folder.files().openat(folder.fd(), name.c_str(), flags | O_CLOEXEC, 0);
  if (fd < 0) return file_error(errno);
  return Folder(folder.files(), fd);
}

FileResult<Folder> open_subfolder(const Folder& folder, const std::string& name) {
  return open_in(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

FileResult<std::string> link_text(const Folder& folder, const std::string& name) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t got = folder.files().readlinkat(folder.fd(), name.c_str(), text.data(), text.size());
    if (got < 0) return file_error(errno);
    if (static_cast<std::size_t>(got) < text.size()) {
      text.resize(static_cast<std::size_t>(got));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Pushes the names of `path` so that the first is taken next.
void push_names(std::vector<std::string>& pending, const fs::path& path) {
  std::vector<std::string> names;
  for (const fs::path& name : path.relative_path()) names.push_back(name.string());
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

LinkEnd not_followed(Folder folder, std::string name, fs::path path, std::string why) {
  return LinkEnd{std::move(folder), std::move(name), std::move(path), std::move(why), false};
}

// Walks the link `name` in `start` name by name as the system would, following each link, and stops at the first
// link or folder that someone else could change, or at an end that is neither a regular file nor missing.
FileResult<LinkEnd> walk(Files& files, Folder start, const fs::path& start_path, const std::string& name) {
  std::vector<std::string> pending{name};
  Folder at = std::move(start);
  fs::path at_path = start_path;
  int links = 0;
  const auto refused = [](std::string why) -> FileResult<LinkEnd> {
    return LinkEnd{{}, {}, {}, std::move(why), false};
  };
  while (!pending.empty()) {
    const std::string next = std::move(pending.back());
    pending.pop_back();
    if (next.empty() || next == ".") continue;
    auto folder = stat_of(at);
    if (!folder) return folder.error();
    if (next == "..") {
      auto up = open_subfolder(at, "..");
      if (!up) return up.error();
      at = std::move(up.value());
      at_path = at_path.parent_path();
      continue;
    }
    auto info = stat_at(at, next);
    if (!info) {
      // A link to a list not made yet: the save makes it there.
      if (info.not_found() && pending.empty()) {
        if (!safe_to_write_in(files, folder.value())) return refused(kWayOthersCanChange);
        return LinkEnd{std::move(at), next, at_path / next, {}, true};
      }
      return info.error();
    }
    if (S_ISLNK(info.value().st_mode)) {
      if (!safe_to_pass(files, folder.value()) || !users_or_roots(files, info.value()))
        return refused(kWayOthersCanChange);
      if (++links > kMostLinks) return refused(file_error(ELOOP).message);
      auto text = link_text(at, next);
      if (!text) return text.error();
      const fs::path target = text.value();
      if (target.is_absolute()) {
        auto top = open_folder(files, "/");
        if (!top) return top.error();
        at = std::move(top.value());
        at_path = "/";
      }
      push_names(pending, target);
      continue;
    }
    if (pending.empty()) {
      if (!safe_to_write_in(files, folder.value())) return refused(kWayOthersCanChange);
      if (!S_ISREG(info.value().st_mode)) return refused(kLinkNotToAFile);
      return LinkEnd{std::move(at), next, at_path / next, {}, true};
    }
    if (!S_ISDIR(info.value().st_mode)) return file_error(ENOTDIR);
    if (!safe_to_pass(files, folder.value())) return refused(kWayOthersCanChange);
    auto inner = open_subfolder(at, next);
    if (!inner) return inner.error();
    at = std::move(inner.value());
    at_path /= next;
  }
  return file_error(EISDIR);
}

}  // namespace

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) files_->close(fd_);
    files_ = other.files_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) files_->close(fd_);
}

FileStatus OpenFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && files_->close(fd) != 0) return file_error(errno);
  return file_success();
}

FileResult<struct stat> stat_of(const OpenFile& file) {
  struct stat info {};
  if (file.files().fstat(file.fd(), &info) != 0) return file_error(errno);
  return info;
}

FileResult<struct stat> stat_at(const Folder& folder, const std::string& name) {
  struct stat info {};
  if (folder.files().fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return file_error(errno);
  return info;
}

FileResult<Folder> open_folder(Files& files, const fs::path& path) {
  const int fd = files.open_path(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return file_error(errno);
  return Folder(files, fd);
}

FileResult<Folder> make_folders(Files& files, const fs::path& path) {
  fs::path target = path.lexically_normal();
  if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
  auto at = open_folder(files, target.is_absolute() ? fs::path("/") : fs::path("."));
  if (!at) return at.error();
  Folder folder = std::move(at.value());
  for (const fs::path& part : target.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // Followed like any path the user gives: a link on the way is the user's own choice of place.
    int fd = files.openat(folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
      if (files.mkdirat(folder.fd(), name.c_str(), 0700) == 0) {
        if (FileStatus flushed = flush_folder(folder); !flushed) return flushed.error();
      } else if (errno != EEXIST) {  // made by another process meanwhile; its maker flushes it
        return file_error(errno);
      }
      fd = files.openat(folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }
    if (fd < 0) return file_error(errno);
    folder = Folder(files, fd);
  }
  return folder;
}

FileStatus flush_folder(const Folder& folder) {
  if (folder.files().fsync(folder.fd()) != 0 && !flush_unsupported(errno)) return file_error(errno);
  return file_success();
}

bool users_own(Files& files, const struct stat& info) { return info.st_uid == files.user(); }

bool users_own_and_private(Files& files, const struct stat& info) {
  return users_own(files, info) && !others_may_write(info);
}

FileStatus make_private(const OpenFile& file) {
  auto info = stat_of(file);
  if (!info) return info.error();
  const mode_t mode = info.value().st_mode & 07777;
  if (!users_own(file.files(), info.value()) || (mode & 077) == 0) return file_success();
  if (file.files().fchmod(file.fd(), mode & 07700) != 0) return file_error(errno);
  return file_success();
}

std::string aside_name(const std::string& name, int n) { return name + ".aside." + std::to_string(n + 1); }

FileResult<std::string> set_aside(const Folder& folder, const std::string& name, const FileId& seen,
                                  const std::function<std::string(int n)>& name_for) {
  Files& files = folder.files();
  for (int n = 0; n < kMostAsideNames; ++n) {
    const std::string aside = name_for(n);
    if (files.renameat2(folder.fd(), name.c_str(), folder.fd(), aside.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      if (errno != EINVAL && errno != ENOSYS) return file_error(errno);
      // A file system without the no-replace rename: a free name, then the plain rename.
      if (auto taken = stat_at(folder, aside); taken || !taken.not_found()) {
        if (taken) continue;
        return taken.error();
      }
      if (files.renameat2(folder.fd(), name.c_str(), folder.fd(), aside.c_str(), 0) != 0) return file_error(errno);
    }
    // The name may have been taken again between the look and the rename: what was moved must be what was seen.
    auto moved = stat_at(folder, aside);
    if (moved && FileId::of(moved.value()) != seen) {
      (void)files.renameat2(folder.fd(), aside.c_str(), folder.fd(), name.c_str(), RENAME_NOREPLACE);
      return file_error(EAGAIN, name + " changed while it was being set aside");
    }
    return aside;
  }
  return file_error(EEXIST);
}

FileResult<LinkEnd> follow_own_link(Files& files, const fs::path& folder_path, const std::string& name) {
  auto opened = open_folder(files, folder_path);
  if (!opened) return opened.error();
  Folder folder = std::move(opened.value());
  auto info = stat_at(folder, name);
  if (!info) {
    if (info.not_found()) return LinkEnd{std::move(folder), name, folder_path / name, {}, false};
    return info.error();
  }
  if (!S_ISLNK(info.value().st_mode)) return LinkEnd{std::move(folder), name, folder_path / name, {}, false};
  auto folder_info = stat_of(folder);
  if (!folder_info) return folder_info.error();
  if (!users_own(files, info.value()) || !users_own_and_private(files, folder_info.value()))
    return not_followed(std::move(folder), name, folder_path / name, kLinkOthersCanChange);
  auto again = open_folder(files, folder_path);
  if (!again) return again.error();
  std::error_code error;
  const fs::path absolute = fs::absolute(folder_path, error);
  if (error) return file_error(error.value());
  auto end = walk(files, std::move(again.value()), absolute, name);
  if (!end) return end.error();
  if (!end.value().followed) {
    return not_followed(std::move(folder), name, folder_path / name, std::move(end.value().not_followed));
  }
  return end;
}

// The lock.

FileResult<std::string> LockFile::read(std::size_t most) const {
  std::string text(most, '\0');
  const ssize_t got = file_.files().pread(file_.fd(), text.data(), text.size(), 0);
  if (got < 0) return file_error(errno);
  text.resize(static_cast<std::size_t>(got));
  return text;
}

FileStatus LockFile::replace(const std::string& text) const {
  if (file_.files().pwrite(file_.fd(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return file_error(errno == 0 ? ENOSPC : errno);
  if (file_.files().ftruncate(file_.fd(), static_cast<off_t>(text.size())) != 0) return file_error(errno);
  return file_success();
}

FileStatus LockFile::clear() const {
  if (file_.files().ftruncate(file_.fd(), 0) != 0) return file_error(errno);
  return file_success();
}

namespace {

constexpr int kLockOpen = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A lock file of the user's that the user may not open (its mode changed by hand) is given its mode back,
// through the file itself, never by its name. Gives the file opened, or nothing when that is not the case.
FileResult<std::optional<OpenFile>> reopen_own_lock(const Folder& folder, const std::string& name) {
  Files& files = folder.files();
  const int path_fd = files.openat(folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (path_fd < 0) return std::optional<OpenFile>();
  OpenFile path_file(files, path_fd);
  auto info = stat_of(path_file);
  if (!info) return info.error();
  if (!S_ISREG(info.value().st_mode) || !users_own(files, info.value())) return std::optional<OpenFile>();
  if (files.fchmod_path_fd(path_fd, 0600) != 0) return file_error(errno);
  const std::string self = "/proc/self/fd/" + std::to_string(path_fd);
  // The descriptor's own link in /proc leads to the very file, so it is followed here.
  const int fd = files.open_path(self.c_str(), kLockOpen & ~O_NOFOLLOW, 0);
  if (fd < 0) return file_error(errno);
  return std::optional<OpenFile>(OpenFile(files, fd));
}

bool plain_lock(Files& files, const struct stat& info) {
  return S_ISREG(info.st_mode) && users_own(files, info) && info.st_nlink == 1;
}

}  // namespace

FileResult<LockFile> lock_file(const Folder& folder, const std::string& name) {
  Files& files = folder.files();
  const auto aside = [&](int n) { return aside_name(name, n); };
  for (int look = 0; look < kMostLockLooks; ++look) {
    int fd = files.openat(folder.fd(), name.c_str(), kLockOpen, 0);
    if (fd < 0 && errno == ENOENT) {
      fd = files.openat(folder.fd(), name.c_str(), kLockOpen | O_CREAT | O_EXCL, 0600);
      if (fd < 0 && errno == EEXIST) continue;  // made by another start meanwhile: look again
    }
    const int code = fd < 0 ? errno : 0;
    OpenFile file;
    if (fd >= 0) {
      file = OpenFile(files, fd);
    } else if (code == EACCES) {
      auto reopened = reopen_own_lock(folder, name);
      if (!reopened) return reopened.error();
      if (reopened.value()) file = std::move(*reopened.value());
    }
    if (file.fd() < 0) {
      // A link (ELOOP), a folder (EISDIR), a socket (ENXIO), or another user's file that cannot be opened:
      // nothing that holds a lock of a running copy of this user. It is set aside as it was seen.
      if (code != ELOOP && code != EISDIR && code != ENXIO && code != EACCES) return file_error(code);
      auto seen = stat_at(folder, name);
      if (!seen) {
        // Gone meanwhile: look again; but a lock that cannot be made at all is the folder's refusal.
        if (seen.not_found() && code != EACCES) continue;
        return seen.not_found() ? file_error(code) : seen.error();
      }
      auto moved = set_aside(folder, name, FileId::of(seen.value()), aside);
      if (!moved && moved.code() != EAGAIN) return moved.error();
      continue;
    }
    fd = file.fd();
    auto info = stat_of(file);
    if (!info) return info.error();
    if (S_ISREG(info.value().st_mode) && files.flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return file_error(errno);
      // Held: a running copy's lock, whatever names it has. Nothing is moved.
      return LockFile(std::move(file), false, FileId::of(info.value()));
    }
    // Locked, or a FIFO that no one can lock: the name must still be the file that was opened, else another
    // start has put its own lock there meanwhile, and this looks again.
    auto named = stat_at(folder, name);
    if (!named) {
      if (named.not_found()) continue;
      return named.error();
    }
    if (FileId::of(named.value()) != FileId::of(info.value())) continue;
    if (!plain_lock(files, info.value())) {
      // Free, and not a plain lock file: set aside while it is locked, so no start can be using it.
      auto moved = set_aside(folder, name, FileId::of(info.value()), aside);
      if (!moved && moved.code() != EAGAIN) return moved.error();
      continue;
    }
    return LockFile(std::move(file), true, FileId::of(info.value()));
  }
  return file_error(EAGAIN, kLockKeepsBeingTaken);
}

}  // namespace shell
