// The file system calls of the store, shaped like the POSIX calls they stand for so that a test can make any
// of them fail. Each returns what the system call returns and sets errno on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace store {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int stat(const char* path, struct stat* info) = 0;
  virtual int lstat(const char* path, struct stat* info) = 0;
  virtual ssize_t readlink(const char* path, char* buffer, size_t size) = 0;
  virtual int mkdir(const char* path, mode_t mode) = 0;
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int fstat(int fd, struct stat* info) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
};

// The real calls.
FileSystem& posix_file_system();

}  // namespace store
