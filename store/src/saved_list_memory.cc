/*
 * FileStamp records a file's device, inode, modification and change times and size from one stat,
 * and two stamps compare equal only when all five match, nanoseconds included.
 */
#include "store/saved_list_memory.h"

namespace store {
namespace {

// timespec has no operator==, so seconds and nanoseconds are compared field by field.
bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
  return FileStamp{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size};
}

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && same_time(modified, other.modified) &&
         same_time(changed, other.changed) && size == other.size;
}

}  // namespace store
