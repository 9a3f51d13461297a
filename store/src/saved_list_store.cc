#include "store/saved_list_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "shell/command_args.h"
#include "shell/folder.h"
#include "shell/os_error.h"
#include "store/utf8.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using shell::FileError;
using shell::FileResult;
using shell::Files;
using shell::FileStatus;
using shell::Folder;
using shell::OpenFile;

constexpr char kSavedListName[] = "tillet.json";
constexpr char kInvalidUtf8[] = "stream did not contain valid UTF-8";
constexpr char kWriteZero[] = "failed to write whole buffer";
constexpr char kNotRegular[] = "not a regular file";
constexpr int kMostStagingNames = 100;
constexpr char kTypeIdentity = 0;

FileStatus write_all(const OpenFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = file.files().write(file.fd(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return shell::file_error(errno);
    }
    if (written == 0) return shell::file_error(EIO, kWriteZero);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return shell::file_success();
}

// Reads to the end of the file, with the buffer sized from the file's length first.
FileStatus read_all(const OpenFile& file, off_t size, std::string* bytes) {
  if (size > 0) bytes->reserve(static_cast<std::size_t>(size));
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = file.files().read(file.fd(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return shell::file_error(errno);
    }
    if (got == 0) return shell::file_success();
    bytes->append(chunk, static_cast<std::size_t>(got));
  }
}

// Only a regular file is read: a FIFO would wait for a writer for ever and a device such as /dev/zero never ends.
// A folder keeps the system's own text.
FileStatus regular_file(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return shell::file_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return shell::file_error(EINVAL, kNotRegular);
  return shell::file_success();
}

std::int64_t milliseconds_since_1970(std::chrono::system_clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto since_1970 = now.time_since_epoch();
  return since_1970.count() < 0 ? 0 : static_cast<std::int64_t>(duration_cast<milliseconds>(since_1970).count());
}

// The first free set-aside name from `now` on: the next millisecond's name when this one's is taken.
std::string corrupt_name(std::chrono::system_clock::time_point now, int n) {
  return "tillet.corrupt." + std::to_string(milliseconds_since_1970(now) + n) + ".json";
}

std::string staging_name(const std::string& name, int n) {
  const std::string first = staging_path(name).string();
  return n == 0 ? first : first + "." + std::to_string(n);
}

// The data folder (made when missing), and where in it, or behind its link, the list is.
FileResult<shell::LinkEnd> find_list(shell::App& app, Files& files) {
  auto list = saved_list_path(app, files);
  if (!list) return shell::file_error(0, list.error());
  return shell::follow_own_link(files, list.value().parent_path(), kSavedListName);
}

// Removes the staging file this save made, and only that: the name must still stand for it.
void remove_made(const Folder& folder, const std::string& name, const shell::FileId& made) {
  auto info = shell::stat_at(folder, name);
  if (info && shell::FileId::of(info.value()) == made) (void)folder.files().unlinkat(folder.fd(), name.c_str(), 0);
}

// A staging file left behind in the program's own folder: a regular file of the user's with no other name.
void remove_left_behind(const Folder& folder, const std::string& staging) {
  auto info = shell::stat_at(folder, staging);
  if (!info || !S_ISREG(info.value().st_mode) || !shell::users_own(folder.files(), info.value()) ||
      info.value().st_nlink != 1) {
    return;
  }
  (void)folder.files().unlinkat(folder.fd(), staging.c_str(), 0);
}

}  // namespace

std::chrono::system_clock::time_point system_clock_now() { return std::chrono::system_clock::now(); }

shell::Result<fs::path> saved_list_path(shell::App& app, Files& files) {
  auto folder = app.app_data_dir();
  if (!folder) return shell::failure(folder.error());
  auto made = shell::make_folders(files, folder.value());
  if (!made) return made.as_error();
  return folder.value() / kSavedListName;
}

fs::path staging_path(const fs::path& path) {
  fs::path staging = path;
  staging += ".tmp";
  return staging;
}

std::string set_aside_name(std::chrono::system_clock::time_point now) { return corrupt_name(now, 0); }

shell::Result<std::optional<std::string>> SavedListStore::load(shell::App& app) {
  auto end = find_list(app, files_);
  if (!end) return shell::failure(end.error().message);
  if (!end.value().not_followed.empty()) return shell::failure(end.value().not_followed);
  const Folder& folder = end.value().folder;
  const std::string& name = end.value().name;

  // Looked at before it is opened, so that no device or socket is opened at all; and opened without waiting,
  // then looked at again, for whatever took its place in between.
  auto seen = shell::stat_at(folder, name);
  if (!seen) {
    if (!seen.not_found()) return seen.as_error();
    memory_ = SavedListMemory{true, std::nullopt};
    return std::optional<std::string>();
  }
  if (FileStatus regular = regular_file(seen.value()); !regular) return regular.as_error();
  const int fd = files_.openat(folder.fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno != ENOENT) return shell::os_error(errno);
    memory_ = SavedListMemory{true, std::nullopt};
    return std::optional<std::string>();
  }
  OpenFile file(files_, fd);
  auto info = shell::stat_of(file);
  if (!info) return info.as_error();
  if (FileStatus regular = regular_file(info.value()); !regular) return regular.as_error();
  std::string bytes;
  if (FileStatus read = read_all(file, info.value().st_size, &bytes); !read) return read.as_error();
  if (!is_valid_utf8(bytes)) return shell::failure(kInvalidUtf8);
  memory_ = SavedListMemory{true, FileStamp::of(info.value())};
  return std::optional<std::string>(std::move(bytes));
}

shell::Result<std::optional<std::string>> SavedListStore::save(shell::App& app, std::string_view contents) {
  auto end = find_list(app, files_);
  if (!end) return shell::failure(end.error().message);
  const Folder& folder = end.value().folder;
  const std::string& name = end.value().name;
  const bool followed = end.value().followed;

  // The staging file is always made anew under a name that no file has: nothing that stands there is opened or
  // moved. Only a file the program made is removed: in its own data folder, a plain file under its staging
  // name is what a save cut short (a kill, a power cut) left behind.
  if (!followed) remove_left_behind(folder, staging_name(name, 0));
  std::string staging;
  int fd = -1;
  for (int n = 0; n < kMostStagingNames && fd < 0; ++n) {
    staging = staging_name(name, n);
    fd = files_.openat(folder.fd(), staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return shell::os_error(errno);
  }
  if (fd < 0) return shell::os_error(EEXIST);
  OpenFile file(files_, fd);
  auto made = shell::stat_of(file);
  if (!made) {
    (void)files_.unlinkat(folder.fd(), staging.c_str(), 0);
    return made.as_error();
  }
  const shell::FileId made_id = shell::FileId::of(made.value());
  const auto fail = [&](const FileError& error) -> shell::Result<std::optional<std::string>> {
    (void)file.close();
    remove_made(folder, staging, made_id);
    return shell::failure(error.message);
  };

  if (FileStatus written = write_all(file, contents); !written) return fail(written.error());
  // A list kept behind a link keeps the mode the user gave it.
  if (followed) {
    if (auto target = shell::stat_at(folder, name); target && S_ISREG(target.value().st_mode)) {
      if (files_.fchmod(file.fd(), target.value().st_mode & 07777) != 0) return fail(shell::file_error(errno));
    }
  }
  if (files_.fsync(file.fd()) != 0) return fail(shell::file_error(errno));

  // Looked at as late as can be: a file changed since the program last read or wrote it is kept, not replaced.
  std::optional<std::string> set_aside;
  if (memory_.known) {
    auto now_there = shell::stat_at(folder, name);
    if (!now_there && !now_there.not_found()) return fail(now_there.error());
    if (now_there && (!memory_.file || !(*memory_.file == FileStamp::of(now_there.value())))) {
      const auto when = now_();
      auto aside = shell::set_aside(folder, name, shell::FileId::of(now_there.value()),
                                    [&](int n) { return corrupt_name(when, n); });
      if (!aside) return fail(aside.error());
      memory_ = SavedListMemory{true, std::nullopt};
      set_aside = utf8_lossy((end.value().path.parent_path() / aside.value()).native());
    }
  }
  if (files_.renameat2(folder.fd(), staging.c_str(), folder.fd(), name.c_str(), 0) != 0) {
    return fail(shell::file_error(errno));
  }
  // Stamped after the rename, which changes the file's change time.
  auto saved = shell::stat_of(file);
  if (FileStatus closed = file.close(); !closed) return closed.as_error();
  if (!saved) return saved.as_error();
  memory_ = SavedListMemory{true, FileStamp::of(saved.value())};
  // A rename is durable only once the folder that holds both names is flushed.
  if (FileStatus flushed = shell::flush_folder(folder); !flushed) return flushed.as_error();
  return set_aside;
}

shell::Result<std::string> SavedListStore::quarantine(shell::App& app) {
  auto end = find_list(app, files_);
  if (!end) return shell::failure(end.error().message);
  const Folder& folder = end.value().folder;
  const std::string& name = end.value().name;
  auto seen = shell::stat_at(folder, name);
  if (!seen) return seen.as_error();
  const auto when = now_();
  auto aside = shell::set_aside(folder, name, shell::FileId::of(seen.value()),
                                [&](int n) { return corrupt_name(when, n); });
  if (!aside) return aside.as_error();
  memory_ = SavedListMemory{true, std::nullopt};
  return utf8_lossy((end.value().path.parent_path() / aside.value()).native());
}

shell::StateKey saved_list_store_type_key() { return shell::StateKey{&kTypeIdentity, "store::SavedListStore"}; }

shell::Result<SavedListStore*> saved_list_store_arg(const shell::CommandRequest& request) {
  auto store = shell::arg_state(request, saved_list_store_type_key(), "store");
  if (!store) return shell::failure(store.error());
  return static_cast<SavedListStore*>(store.value());
}

void release_saved_list_store(void* store) { delete static_cast<SavedListStore*>(store); }

}  // namespace store
