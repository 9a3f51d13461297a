/*
 * Implements the store's FileSystem seam by passing each call straight to the matching POSIX
 * function, so every return value and errno are the system's own. Only rename goes through
 * std::rename from <cstdio> instead of a POSIX call. posix_file_system() hands out one shared
 * instance, so production code and any test double that wraps it act on the same stateless object.
 */
#include "store/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace store {
namespace {

class PosixFileSystem final : public FileSystem {
 public:
  int stat(const char* path, struct stat* info) override { return ::stat(path, info); }
  int lstat(const char* path, struct stat* info) override { return ::lstat(path, info); }
  ssize_t readlink(const char* path, char* buffer, size_t size) override { return ::readlink(path, buffer, size); }
  int mkdir(const char* path, mode_t mode) override { return ::mkdir(path, mode); }
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override { return ::write(fd, buffer, count); }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return std::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
};

}  // namespace

FileSystem& posix_file_system() {
  // A function-local static is built once, on the first call, with initialisation that is
  // thread-safe in C++11 and later, and it lives until the program exits, so the returned
  // reference never dangles.
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace store
