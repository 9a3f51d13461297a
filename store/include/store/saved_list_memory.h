// What the store last knew of the saved list on disk, so that a save notices a file changed by someone else
// since (a hand edit, another copy of the program) and keeps it instead of writing over it. The host owns one
// for the life of the program, registered as managed state.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>

#include "shell/command.h"
#include "shell/result.h"
#include "shell/state_registry.h"

namespace store {

// A file as the system describes it: which file it is, when its contents last changed, and how long it is.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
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

// The identity under which the memory is registered and looked up ("store::SavedListMemory").
shell::StateKey saved_list_memory_type_key();

// The memory as the argument `memory` of the request's command, or the shell's state-not-managed error.
shell::Result<SavedListMemory*> saved_list_memory_arg(const shell::CommandRequest& request);

// The registry's release function for the memory.
void release_saved_list_memory(void* memory);

}  // namespace store
