// The file system calls of the store, shaped like the POSIX calls they stand for so that a test can make any
// of them fail. Each returns what the system call returns and sets errno on failure.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace tillet_lib {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates the folder with every missing parent, each private to its user and flushed into its parent; an
  // existing folder is no error and keeps its mode.
  virtual std::error_code create_directories(const std::filesystem::path& folder) = 0;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int fstat_size(int fd, off_t* size) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
};

// The real calls.
FileSystem& posix_file_system();

}  // namespace tillet_lib
