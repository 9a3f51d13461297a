// Test-only: the file calls passed through to the real ones, for test doubles that change a few.
#pragma once

#include "shell/files.h"

namespace shell::testing {

// Forwards every shell::Files call unchanged to the object shell::system_files() returns. A test
// double derives from it and overrides only the calls it means to change, so the rest still reach
// the real file system. Each forwarding method passes its arguments through as given and returns
// whatever the real call returns, including its error results.
class PassThroughFiles : public shell::Files {
 public:
  // open_path takes a whole path, while the *at calls below take a folder descriptor and a name
  // relative to it. All of them forward the same way.
  int open_path(const char* path, int flags, mode_t mode) override { return real().open_path(path, flags, mode); }
  int openat(int folder, const char* name, int flags, mode_t mode) override {
    return real().openat(folder, name, flags, mode);
  }
  int fstatat(int folder, const char* name, struct stat* info, int flags) override {
    return real().fstatat(folder, name, info, flags);
  }
  int fstat(int fd, struct stat* info) override { return real().fstat(fd, info); }
  int faccessat(int folder, const char* name, int mode, int flags) override {
    return real().faccessat(folder, name, mode, flags);
  }
  ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) override {
    return real().readlinkat(folder, name, buffer, size);
  }
  int mkdirat(int folder, const char* name, mode_t mode) override { return real().mkdirat(folder, name, mode); }
  int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) override {
    return real().renameat2(from_folder, from, to_folder, to, flags);
  }
  int unlinkat(int folder, const char* name, int flags) override { return real().unlinkat(folder, name, flags); }
  ssize_t read(int fd, void* buffer, size_t count) override { return real().read(fd, buffer, count); }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    return real().pread(fd, buffer, count, offset);
  }
  ssize_t write(int fd, const void* buffer, size_t count) override { return real().write(fd, buffer, count); }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return real().pwrite(fd, buffer, count, offset);
  }
  int ftruncate(int fd, off_t size) override { return real().ftruncate(fd, size); }
  int fsync(int fd) override { return real().fsync(fd); }
  int fchmod(int fd, mode_t mode) override { return real().fchmod(fd, mode); }
  int fchmod_path_fd(int fd, mode_t mode) override { return real().fchmod_path_fd(fd, mode); }
  int flock(int fd, int operation) override { return real().flock(fd, operation); }
  int close(int fd) override { return real().close(fd); }
  // Also forwarded, so a double reports the real user unless it overrides this.
  uid_t user() override { return real().user(); }

 protected:
  // Static and looked up again on each call. An overriding method in a subclass can still call
  // real() for the cases it leaves alone, for example failing one name and forwarding every other.
  static shell::Files& real() { return shell::system_files(); }
};

}  // namespace shell::testing
