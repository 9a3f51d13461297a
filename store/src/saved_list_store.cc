#include "store/saved_list_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "shell/os_error.h"
#include "store/data_folder.h"
#include "store/list_location.h"
#include "store/utf8.h"

namespace store {
namespace {

constexpr char kSavedListName[] = "tillet.json";
constexpr char kInvalidUtf8[] = "stream did not contain valid UTF-8";
constexpr char kWriteZero[] = "failed to write whole buffer";
constexpr char kNotRegular[] = "not a regular file";

using shell::os_error;

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

shell::Status write_all(FileSystem& files, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = files.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (written == 0) return shell::failure(kWriteZero);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return shell::success();
}

// Reads to the end of the file, with the buffer sized from the file's length first. Returns 0 or an errno value.
int read_all(FileSystem& files, int fd, off_t size, std::string* bytes) {
  if (size > 0) bytes->reserve(static_cast<std::size_t>(size));
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = files.read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    bytes->append(chunk, static_cast<std::size_t>(got));
  }
}

// Only a regular file is read: a FIFO would wait for a writer for ever and a device such as /dev/zero never ends.
// A folder keeps the system's own text.
shell::Status regular_file(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return shell::failure(kNotRegular);
  return shell::success();
}

std::int64_t milliseconds_since_1970(std::chrono::system_clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto since_1970 = now.time_since_epoch();
  return since_1970.count() < 0 ? 0 : static_cast<std::int64_t>(duration_cast<milliseconds>(since_1970).count());
}

// Where the list is read, replaced and set aside: the end of a followed link, else the list's own name.
shell::Result<std::filesystem::path> list_file(FileSystem& files, const std::filesystem::path& list) {
  auto location = locate_saved_list(files, list);
  if (!location) return shell::failure(location.error());
  return std::move(location.value().file);
}

// Clears the staging name for a file made anew: what cannot be removed whole or should be kept (a folder, a
// FIFO) is renamed aside first; then whatever is left there is removed, a file left by a failed save as well as
// a link, which is never followed.
shell::Status clear_staging(FileSystem& files, const std::filesystem::path& staging,
                            std::chrono::system_clock::time_point now) {
  struct stat info {};
  if (files.lstat(staging.c_str(), &info) != 0) {
    if (errno != ENOENT) return os_error(errno);
  } else if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    std::filesystem::path aside = staging;
    aside += ".aside." + std::to_string(milliseconds_since_1970(now));
    if (files.rename(staging.c_str(), aside.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  }
  if (files.unlink(staging.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  return shell::success();
}

// Whether the file at `file` is still the one the memory holds: the same file, unchanged since it was read or
// written, or still none. Without a memory, or before the first command, there is nothing to compare.
shell::Result<bool> unchanged_since(FileSystem& files, const std::filesystem::path& file,
                                    const SavedListMemory* memory) {
  if (memory == nullptr || !memory->known) return true;
  struct stat info {};
  if (files.lstat(file.c_str(), &info) != 0) {
    // Gone meanwhile: nothing to keep.
    if (errno == ENOENT) return true;
    return os_error(errno);
  }
  return memory->file && *memory->file == FileStamp::of(info);
}

void remember(SavedListMemory* memory, std::optional<FileStamp> file) {
  if (memory == nullptr) return;
  memory->known = true;
  memory->file = file;
}

}  // namespace

StoreEnv system_store_env() { return StoreEnv{&posix_file_system(), &system_now}; }

shell::Result<std::filesystem::path> saved_list_path(shell::App& app, FileSystem& files) {
  auto folder = app.app_data_dir();
  if (!folder) return shell::failure(folder.error());
  if (const std::error_code error = create_private_folders(files, folder.value())) return os_error(error.value());
  return folder.value() / kSavedListName;
}

std::filesystem::path staging_path(const std::filesystem::path& path) {
  std::filesystem::path staging = path;
  staging.replace_extension("json.tmp");
  return staging;
}

std::string set_aside_name(std::chrono::system_clock::time_point now) {
  return "tillet.corrupt." + std::to_string(milliseconds_since_1970(now)) + ".json";
}

shell::Result<std::optional<std::string>> load_state(shell::App& app, const StoreEnv& env) {
  auto list = saved_list_path(app, *env.files);
  if (!list) return shell::failure(list.error());
  FileSystem& files = *env.files;
  auto location = locate_saved_list(files, list.value());
  if (!location) return shell::failure(location.error());
  if (!location.value().not_followed.empty()) return shell::failure(location.value().not_followed);
  const std::filesystem::path& path = location.value().file;

  // Looked at before it is opened, so that no device or socket is opened at all; and opened without waiting,
  // then looked at again, for whatever took its place in between.
  struct stat info {};
  if (files.stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return os_error(errno);
    remember(env.memory, std::nullopt);
    return std::optional<std::string>();
  }
  if (shell::Status regular = regular_file(info); !regular) return shell::failure(regular.error());
  const int fd = files.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno != ENOENT) return os_error(errno);
    remember(env.memory, std::nullopt);
    return std::optional<std::string>();
  }
  if (files.fstat(fd, &info) != 0) {
    const int code = errno;
    files.close(fd);
    return os_error(code);
  }
  if (shell::Status regular = regular_file(info); !regular) {
    files.close(fd);
    return shell::failure(regular.error());
  }
  std::string bytes;
  const int read_error = read_all(files, fd, info.st_size, &bytes);
  files.close(fd);
  if (read_error == ENOENT) {
    remember(env.memory, std::nullopt);
    return std::optional<std::string>();
  }
  if (read_error != 0) return os_error(read_error);
  if (!is_valid_utf8(bytes)) return shell::failure(kInvalidUtf8);
  remember(env.memory, FileStamp::of(info));
  return std::optional<std::string>(std::move(bytes));
}

shell::Result<std::optional<std::string>> save_state(shell::App& app, std::string_view contents, const StoreEnv& env) {
  auto list = saved_list_path(app, *env.files);
  if (!list) return shell::failure(list.error());
  FileSystem& files = *env.files;
  auto path = list_file(files, list.value());
  if (!path) return shell::failure(path.error());
  const std::filesystem::path staging = staging_path(path.value());

  // The staging file is always made anew, never opened through whatever stands at its name, and a name taken
  // again in between fails the save instead of being written through.
  if (shell::Status cleared = clear_staging(files, staging, env.now()); !cleared)
    return shell::failure(cleared.error());
  const int fd = files.open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  if (shell::Status written = write_all(files, fd, contents); !written) {
    files.close(fd);
    return shell::failure(written.error());
  }
  struct stat info {};
  if (files.fsync(fd) != 0 || files.fstat(fd, &info) != 0) {
    const int code = errno;
    files.close(fd);
    return os_error(code);
  }
  if (files.close(fd) != 0) return os_error(errno);

  // Looked at as late as can be: a file changed since the program last read or wrote it is kept, not replaced.
  auto unchanged = unchanged_since(files, path.value(), env.memory);
  if (!unchanged) return shell::failure(unchanged.error());
  std::optional<std::string> set_aside;
  if (!unchanged.value()) {
    const std::filesystem::path aside = path.value().parent_path() / set_aside_name(env.now());
    if (files.rename(path.value().c_str(), aside.c_str()) != 0) return os_error(errno);
    remember(env.memory, std::nullopt);
    set_aside = utf8_lossy(aside.native());
  }
  if (files.rename(staging.c_str(), path.value().c_str()) != 0) return os_error(errno);
  remember(env.memory, FileStamp::of(info));
  // A rename is durable only once the folder that holds both names is flushed.
  if (const std::error_code error = flush_folder(files, path.value().parent_path())) return os_error(error.value());
  return set_aside;
}

shell::Result<std::string> quarantine_state(shell::App& app, const StoreEnv& env) {
  auto list = saved_list_path(app, *env.files);
  if (!list) return shell::failure(list.error());
  auto path = list_file(*env.files, list.value());
  if (!path) return shell::failure(path.error());
  const std::filesystem::path target = path.value().parent_path() / set_aside_name(env.now());
  if (env.files->rename(path.value().c_str(), target.c_str()) != 0) return os_error(errno);
  remember(env.memory, std::nullopt);
  return utf8_lossy(target.native());
}

}  // namespace store
