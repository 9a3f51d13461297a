#include "store/file_system.h"

#include "store/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tillet_lib {
namespace {

class PosixFileSystem final : public FileSystem {
 public:
  std::error_code create_directories(const std::filesystem::path& folder) override {
    return create_private_folders(folder);
  }
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int fstat_size(int fd, off_t* size) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return -1;
    *size = info.st_size;
    return 0;
  }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override { return ::write(fd, buffer, count); }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return std::rename(from, to); }
};

}  // namespace

FileSystem& posix_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace tillet_lib
