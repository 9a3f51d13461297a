#include "store/saved_list_memory.h"

#include "shell/command_args.h"

namespace store {
namespace {

constexpr char kTypeIdentity = 0;

}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
  return FileStamp{info.st_dev, info.st_ino, info.st_mtim, info.st_size};
}

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && size == other.size;
}

shell::StateKey saved_list_memory_type_key() { return shell::StateKey{&kTypeIdentity, "store::SavedListMemory"}; }

shell::Result<SavedListMemory*> saved_list_memory_arg(const shell::CommandRequest& request) {
  auto memory = shell::arg_state(request, saved_list_memory_type_key(), "memory");
  if (!memory) return shell::failure(memory.error());
  return static_cast<SavedListMemory*>(memory.value());
}

void release_saved_list_memory(void* memory) { delete static_cast<SavedListMemory*>(memory); }

}  // namespace store
