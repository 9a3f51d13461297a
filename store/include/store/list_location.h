// Where the saved list is read, replaced and set aside: tillet.json itself, or, when it is a link that only its
// user controls, the file the link leads to (a list kept in a synced folder and linked into place).
#pragma once

#include <filesystem>
#include <string>

#include "shell/result.h"
#include "store/file_system.h"

namespace store {

struct ListLocation {
  // The file that holds the list: `list` itself, or the end of its links.
  std::filesystem::path file;
  // Empty unless `list` is a link that is not followed; then why not. Such a link is neither read nor written
  // through: a save replaces it and a set-aside moves the link itself.
  std::string not_followed;
};

// Follows `list` when it is a link that the user owns in a folder that the user owns and others cannot write to,
// link by link (at most 16), as long as no link or folder on the way can be changed by anyone but the user or
// root, and the file's own folder by no one else at all. A link into a folder that is missing or cannot be
// searched fails with the system's error text. Resolved afresh at every call.
shell::Result<ListLocation> locate_saved_list(FileSystem& files, const std::filesystem::path& list);

}  // namespace store
