// The program's one way to the disk: the file calls it makes, relative to an open folder, behind a seam that a
// test can replace, and one status for a failed call that carries both the errno value and its text.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

#include "shell/result.h"

namespace shell {

// A failed file operation: the system's errno value (0 for a failure that is not the system's) and the text the
// user or the page is shown.
struct FileError {
  int code = 0;
  std::string message;

  bool not_found() const { return code == ENOENT; }
};

// The system's failure `code` with its text, "<system message> (os error N)".
FileError file_error(int code);
// A failure of the program's own, with its text and the errno value nearest to it.
FileError file_error(int code, std::string message);

template <class T>
class [[nodiscard]] FileResult {
 public:
  FileResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  FileResult(FileError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  // REQUIRES: !ok()
  const FileError& error() const { return std::get<1>(v_); }
  int code() const { return ok() ? 0 : error().code; }
  bool not_found() const { return !ok() && error().not_found(); }
  // The failure as the shell's text-only error, for a reply or standard error.
  Error as_error() const { return failure(error().message); }

 private:
  std::variant<T, FileError> v_;
};

using FileStatus = FileResult<std::monostate>;
inline FileStatus file_success() { return std::monostate{}; }

// The file calls themselves, each shaped like the system call it stands for: it returns what that call returns
// and sets errno on failure. Names are always relative to an open folder; paths are taken only by open_path.
class Files {
 public:
  virtual ~Files() = default;

  // open(2) of a whole path, for the folders where the program's own files live.
  virtual int open_path(const char* path, int flags, mode_t mode) = 0;
  virtual int openat(int folder, const char* name, int flags, mode_t mode) = 0;
  virtual int fstatat(int folder, const char* name, struct stat* info, int flags) = 0;
  virtual int fstat(int fd, struct stat* info) = 0;
  virtual int faccessat(int folder, const char* name, int mode, int flags) = 0;
  virtual ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) = 0;
  virtual int mkdirat(int folder, const char* name, mode_t mode) = 0;
  virtual int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) = 0;
  virtual int unlinkat(int folder, const char* name, int flags) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t pread(int fd, void* buffer, size_t count, off_t offset) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) = 0;
  virtual int ftruncate(int fd, off_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  // Changes the mode of the file that `fd` (opened with O_PATH) stands for, through /proc/self/fd.
  virtual int fchmod_path_fd(int fd, mode_t mode) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int close(int fd) = 0;
  // The effective user the program runs as.
  virtual uid_t user() = 0;
};

// The real calls.
Files& system_files();

}  // namespace shell
