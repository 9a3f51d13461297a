// The rules by which the program touches the user's disk, each in one place, over the file calls of files.h:
// folders held open, so that what was checked is what is used; the user's own and private; setting aside; a
// link of the user's own; the lock that keeps a second copy from running.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/files.h"

namespace shell {

// A file or folder held open; closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(Files& files, int fd) : files_(&files), fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  int fd() const { return fd_; }
  Files& files() const { return *files_; }
  // Closes it now, for the close's own failure.
  FileStatus close();

 private:
  Files* files_ = nullptr;
  int fd_ = -1;
};

// A folder held open: every name is looked up in it.
using Folder = OpenFile;

// Which file a name stands for: its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;

  static FileId of(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }
  bool operator==(const FileId&) const = default;
};

FileResult<struct stat> stat_of(const OpenFile& file);
// What `name` in `folder` is, without following a link.
FileResult<struct stat> stat_at(const Folder& folder, const std::string& name);

// Opens the folder at `path` (links on the way followed, as the user's own path to it).
FileResult<Folder> open_folder(Files& files, const std::filesystem::path& path);

// Makes `path` and every missing parent with mode 0700, the XDG base-directory rule for folders that a program
// creates, flushing the folder that holds each one made so that the name outlives a power cut; a folder that
// exists keeps its mode. Opens it.
FileResult<Folder> make_folders(Files& files, const std::filesystem::path& path);

// Flushes the folder itself, so that names made or replaced in it last. A file system that cannot flush
// folders at all refuses with EINVAL or ENOTSUP: there is nothing more to do then, and that is no error.
FileStatus flush_folder(const Folder& folder);

// The user's own and private.
// Whether the file belongs to the user the program runs as.
bool users_own(Files& files, const struct stat& info);
// Whether it belongs to the user and no one else may write to it, so that whatever it holds was put there by
// the user.
bool users_own_and_private(Files& files, const struct stat& info);
// Takes the group's and others' rights away from a file or folder of the user's own; it never adds the
// owner's own, and another user's is left as it is.
FileStatus make_private(const OpenFile& file);

// Setting aside. What stands in a name the program needs, and may not be used, is moved out of the way whole,
// in the same folder, to the first free name that `name_for(0)`, `name_for(1)`, ... give: a set-aside never
// replaces anything. `seen` is what was looked at; when something else was moved (the name taken again in
// between), it is put back and the result is EAGAIN, so that the caller looks again. Gives the name used.
FileResult<std::string> set_aside(const Folder& folder, const std::string& name, const FileId& seen,
                                  const std::function<std::string(int n)>& name_for);
// "<name>.aside.<n + 1>".
std::string aside_name(const std::string& name, int n);

// A link of the user's own. A link is followed only where the user may keep the file elsewhere (the saved
// list) and only when no one but the user could have made or changed it: the link is the user's in a folder of
// the user's that no one else can write to, and every link and folder on the way is the user's or root's and
// cannot be changed by others (a sticky folder such as /tmp may be passed through); the end's own folder can be
// written by no one else; and the end is a regular file, or nothing yet. Everywhere else a link is never
// followed: it is set aside like anything else that may not be used, and never removed.
struct LinkEnd {
  // The folder of the end and the end's name in it; when not followed, the link's own folder and name.
  Folder folder;
  std::string name;
  // The full path of the end (or of the link), as far as the walk knows it: for the replies that name a file.
  std::filesystem::path path;
  // Empty when followed (or not a link at all); else why it is not followed.
  std::string not_followed;
  bool followed = false;
};
FileResult<LinkEnd> follow_own_link(Files& files, const std::filesystem::path& folder_path, const std::string& name);

// The lock. One program per folder, as a storage engine locks its files: the lock file `name` in `folder`,
// locked exclusively for as long as it is held open. A lock held by a running program is never moved, removed
// or replaced: it is looked at only through the file it is. What stands in its name and is not a plain lock
// file (a link, a folder, a FIFO, another user's file, a file with a second name) is set aside once the lock is
// known to be free; a lock file of the user's that the user cannot open is given back its mode 0600.
class LockFile {
 public:
  // False when another program holds it: then this one may only read what it wrote.
  bool held() const { return held_; }
  const FileId& id() const { return id_; }
  // The text at the start of the file, up to `most` bytes.
  FileResult<std::string> read(std::size_t most) const;
  // Writes `text` over the start of the file, then cuts the rest.
  FileStatus replace(const std::string& text) const;
  FileStatus clear() const;

  LockFile(OpenFile file, bool held, FileId id) : file_(std::move(file)), held_(held), id_(id) {}

 private:
  OpenFile file_;
  bool held_ = false;
  FileId id_;
};
FileResult<LockFile> lock_file(const Folder& folder, const std::string& name);

}  // namespace shell
