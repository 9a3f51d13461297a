// Test-only: the store's file-system seam passing every call to the real one, for test doubles that change a few.
#pragma once

#include "store/file_system.h"

namespace store::testing {

// Each override forwards its arguments unchanged to real() and returns its result as is, errno
// included. A subclass overrides only the calls it means to alter and can still call real() from
// inside them for the default behaviour.
class PassThroughFileSystem : public store::FileSystem {
 public:
  int stat(const char* path, struct stat* info) override { return real().stat(path, info); }
  int lstat(const char* path, struct stat* info) override { return real().lstat(path, info); }
  ssize_t readlink(const char* path, char* buffer, size_t size) override { return real().readlink(path, buffer, size); }
  int mkdir(const char* path, mode_t mode) override { return real().mkdir(path, mode); }
  int open(const char* path, int flags, mode_t mode) override { return real().open(path, flags, mode); }
  int fstat(int fd, struct stat* info) override { return real().fstat(fd, info); }
  ssize_t read(int fd, void* buffer, size_t count) override { return real().read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override { return real().write(fd, buffer, count); }
  int fsync(int fd) override { return real().fsync(fd); }
  int close(int fd) override { return real().close(fd); }
  int rename(const char* from, const char* to) override { return real().rename(from, to); }
  int unlink(const char* path) override { return real().unlink(path); }
  int fchmod(int fd, mode_t mode) override { return real().fchmod(fd, mode); }

 protected:
  // Static, so a double can reach it from any override without holding a pointer of its own; it
  // returns the single shared instance kept by posix_file_system(), not a fresh object.
  static store::FileSystem& real() { return store::posix_file_system(); }
};

}  // namespace store::testing
