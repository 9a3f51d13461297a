// The only place where the program calls the system about files: every module reaches the disk through here.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "shell/files.h"
#include "shell/os_error.h"

namespace shell {
namespace {

// Each method passes straight to the system call of the same name and returns its result
// untouched, so callers read failures from errno exactly as with the raw call.
class SystemFiles final : public Files {
 public:
  int open_path(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int openat(int folder, const char* name, int flags, mode_t mode) override {
    return ::openat(folder, name, flags, mode);
  }
  int fstatat(int folder, const char* name, struct stat* info, int flags) override {
    return ::fstatat(folder, name, info, flags);
  }
  int fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int faccessat(int folder, const char* name, int mode, int flags) override {
    return ::faccessat(folder, name, mode, flags);
  }
  ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) override {
    return ::readlinkat(folder, name, buffer, size);
  }
  int mkdirat(int folder, const char* name, mode_t mode) override { return ::mkdirat(folder, name, mode); }
  int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) override {
    return ::renameat2(from_folder, from, to_folder, to, flags);
  }
  int unlinkat(int folder, const char* name, int flags) override { return ::unlinkat(folder, name, flags); }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    return ::pread(fd, buffer, count, offset);
  }
  ssize_t write(int fd, const void* buffer, size_t count) override { return ::write(fd, buffer, count); }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return ::pwrite(fd, buffer, count, offset);
  }
  int ftruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
  int fsync(int fd) override { return ::fsync(fd); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  // Changes the mode through the descriptor's /proc/self/fd link, which also reaches a descriptor
  // opened with O_PATH, where fchmod fails; needs /proc mounted.
  int fchmod_path_fd(int fd, mode_t mode) override {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(path.c_str(), mode);
  }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }
  int close(int fd) override { return ::close(fd); }
  // The effective user id, not the real one.
  uid_t user() override { return ::geteuid(); }
};

}  // namespace

// Pairs an errno value with its text from os_error_text.
FileError file_error(int code) { return FileError{code, os_error_text(code)}; }

// Keeps `code` for callers that branch on it while carrying a message the caller chose.
FileError file_error(int code, std::string message) { return FileError{code, std::move(message)}; }

// A function-local static: built on the first call, then the same object for every caller until
// exit.
Files& system_files() {
  static SystemFiles files;
  return files;
}

}  // namespace shell
