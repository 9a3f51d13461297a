#include "store/list_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "shell/os_error.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using shell::os_error;

constexpr int kMostLinks = 16;
constexpr char kLinkOthersCanChange[] = "tillet.json is a link that someone else can change";
constexpr char kWayOthersCanChange[] = "tillet.json links through a folder or link that someone else can change";

bool others_may_write(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool users_own(const struct stat& info) { return info.st_uid == ::geteuid(); }

bool users_or_roots(const struct stat& info) { return users_own(info) || info.st_uid == 0; }

// A folder passed through: no one else can rename or replace what it holds (a sticky folder such as /tmp lets
// others add names but not move the user's own).
bool safe_to_pass(const struct stat& folder) {
  return users_or_roots(folder) && (!others_may_write(folder) || (folder.st_mode & S_ISVTX) != 0);
}

// The folder the list is staged and renamed in: no one else can make a name in it.
bool safe_to_write_in(const struct stat& folder) { return users_or_roots(folder) && !others_may_write(folder); }

shell::Result<std::string> link_text(FileSystem& files, const fs::path& link) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t got = files.readlink(link.c_str(), text.data(), text.size());
    if (got < 0) return os_error(errno);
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

// Walks `path` (absolute) name by name as the system would, following each link, and stops at the first link
// or folder that someone else could change.
shell::Result<ListLocation> walk(FileSystem& files, const fs::path& path) {
  const ListLocation refused{{}, kWayOthersCanChange};
  std::vector<std::string> pending;
  push_names(pending, path);
  fs::path at = "/";  // free of links, so that ".." is its parent
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      at = at.parent_path();
      continue;
    }
    struct stat folder {};
    if (files.stat(at.c_str(), &folder) != 0) return os_error(errno);
    const fs::path next = at / name;
    struct stat info {};
    if (files.lstat(next.c_str(), &info) != 0) {
      // A link to a list not made yet: the save makes it there.
      if (errno == ENOENT && pending.empty()) return safe_to_write_in(folder) ? ListLocation{next, {}} : refused;
      return os_error(errno);
    }
    if (S_ISLNK(info.st_mode)) {
      if (!safe_to_pass(folder) || !users_or_roots(info)) return refused;
      if (++links > kMostLinks) return ListLocation{{}, os_error(ELOOP).message};
      auto text = link_text(files, next);
      if (!text) return shell::failure(text.error());
      const fs::path target = text.value();
      if (target.is_absolute()) at = "/";
      push_names(pending, target);
      continue;
    }
    if (pending.empty()) return safe_to_write_in(folder) ? ListLocation{next, {}} : refused;
    if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
    if (!safe_to_pass(folder)) return refused;
    at = next;
  }
  return ListLocation{at, {}};
}

}  // namespace

shell::Result<ListLocation> locate_saved_list(FileSystem& files, const fs::path& list) {
  struct stat info {};
  if (files.lstat(list.c_str(), &info) != 0) {
    if (errno == ENOENT) return ListLocation{list, {}};
    return os_error(errno);
  }
  if (!S_ISLNK(info.st_mode)) return ListLocation{list, {}};
  const fs::path folder_path = list.parent_path().empty() ? fs::path(".") : list.parent_path();
  struct stat folder {};
  if (files.stat(folder_path.c_str(), &folder) != 0) return os_error(errno);
  if (!users_own(info) || !users_own(folder) || others_may_write(folder))
    return ListLocation{list, kLinkOthersCanChange};
  std::error_code error;
  const fs::path absolute = fs::absolute(list, error);
  if (error) return os_error(error.value());
  auto found = walk(files, absolute);
  if (found && !found.value().not_followed.empty()) found.value().file = list;
  return found;
}

}  // namespace store
