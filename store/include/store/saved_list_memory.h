// What the store last knew of the saved list on disk, so that a save notices a file changed by someone else
// since (a hand edit, another copy of the program) and keeps it instead of writing over it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>

namespace store {

// A file as the system describes it: which file it is, when its contents last changed, when the file itself
// last changed, and how long it is. The last change of the file cannot be set back from user space, so an
// edit in place whose modification time was put back still shows.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  off_t size = 0;

  static FileStamp of(const struct stat& info);
  bool operator==(const FileStamp& other) const;
};

struct SavedListMemory {
  // False until the program first read, wrote or set aside the list: until then a save has nothing to compare.
  bool known = false;
  // The file as the program last read or wrote it; nothing when it found none or moved it aside.
  std::optional<FileStamp> file;
};

}  // namespace store
