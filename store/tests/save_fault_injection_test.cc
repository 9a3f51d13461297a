// A save that fails at any step leaves the saved list as it was and replies that step's error text.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "shell/testing/pass_through_files.h"
#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"
#include "store/testing/temp_data_home.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// Names each point at which FaultyFiles can make a save fail; kNone lets every call through to the
// real one.
enum class Step { kNone, kOpenRoot, kOpenFolder, kOpenStaging, kWrite, kFlush, kRename, kClose, kFlushFolder };

// The real calls, except that the chosen step fails once with the chosen errno (or, for writes, accepts
// nothing when the errno is 0). Writes can also be cut short or interrupted to exercise the write loop.
class FaultyFiles final : public shell::testing::PassThroughFiles {
 public:
  // The step that fails, checked anew on every matching call rather than cleared after the first
  // failure.
  Step fail = Step::kNone;
  // The errno a failing call leaves; for kWrite a value of 0 makes the write return 0 instead of
  // -1.
  int error = EIO;
  // Caps each real write, so a long text needs many calls: with 7, a 1037-byte text takes at least
  // 149 accepted writes.
  size_t max_write = SIZE_MAX;
  // The first this-many writes fail with EINTR before any byte is written, whatever step is
  // chosen.
  int interrupt_writes = 0;

  int open_path(const char* path, int flags, mode_t mode) override {
    // Every absolute-path open fails under kOpenRoot, so the save stops at its first one.
    if (fail == Step::kOpenRoot) return failed();
    return remember(real().open_path(path, flags, mode), flags);
  }
  int openat(int folder, const char* name, int flags, mode_t mode) override {
    const bool is_folder = (flags & O_DIRECTORY) != 0;
    if ((fail == Step::kOpenStaging && !is_folder && (flags & O_WRONLY)) ||
        (fail == Step::kOpenFolder && is_folder && std::string(name) == shell::testing::kStandInIdentifier)) {
      return failed();
    }
    return remember(real().openat(folder, name, flags, mode), flags);
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    // Checked before the fault, so interrupted calls consume nothing and the store must retry
    // them.
    if (interrupt_writes > 0) {
      --interrupt_writes;
      errno = EINTR;
      return -1;
    }
    if (fail == Step::kWrite) {
      // Some bytes reach the staging file before the failure.
      (void)real().write(fd, buffer, count < 3 ? count : 3);
      // A zero return means no progress; the cases expect this to end as "failed to write whole
      // buffer", not as a loop.
      if (error == 0) return 0;
      return failed();
    }
    return real().write(fd, buffer, count < max_write ? count : max_write);
  }
  int fsync(int fd) override {
    // Folders are told from files only by descriptors remembered when they were opened with
    // O_DIRECTORY.
    const bool is_folder = folders_.count(fd) != 0;
    if ((fail == Step::kFlush && !is_folder) || (fail == Step::kFlushFolder && is_folder)) return failed();
    return real().fsync(fd);
  }
  int close(int fd) override {
    // Forgotten before the real close, so a descriptor number reused later for a file is not taken
    // for a folder.
    const bool is_folder = folders_.erase(fd) != 0;
    const int result = real().close(fd);
    // The real close has already happened, so the descriptor is released even though the caller is
    // told it failed.
    if (fail == Step::kClose && !is_folder) return failed();
    return result;
  }
  int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) override {
    // Fails before the real rename, so the saved list keeps its old text.
    if (fail == Step::kRename) return failed();
    return real().renameat2(from_folder, from, to_folder, to, flags);
  }

 private:
  int failed() {
    errno = error;
    return -1;
  }
  int remember(int fd, int flags) {
    // Only successful folder opens are recorded; a failed open returns -1 and is never inserted.
    if (fd >= 0 && (flags & O_DIRECTORY)) folders_.insert(fd);
    return fd;
  }
  std::set<int> folders_;
};

// Gives the names of the entries directly inside the folder, so a left-behind staging file shows
// up as an extra name.
std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A clock that always returns the default time point, passed to the store in place of the real
// clock.
std::chrono::system_clock::time_point epoch() { return {}; }

shell::Result<std::optional<std::string>> save_state(shell::App& app, std::string_view text) {
  return SavedListStore().save(app, text);
}
shell::Result<std::optional<std::string>> load_state(shell::App& app) { return SavedListStore().load(app); }

TEST(SaveFaultInjectionTest, AFailedStepKeepsTheOldListAndRepliesItsError) {
  static const struct {
    const char* name;
    Step step;
    int error;
    const char* reply;
    bool replaced;  // the rename already happened: the new text is in place but not known to be durable
  } cases[] = {
      {"open of the root folder", Step::kOpenRoot, EACCES, "Permission denied (os error 13)", false},
      {"open of the data folder", Step::kOpenFolder, EMFILE, "Too many open files (os error 24)", false},
      {"open of the staging file", Step::kOpenStaging, EACCES, "Permission denied (os error 13)", false},
      {"write, disk full", Step::kWrite, ENOSPC, "No space left on device (os error 28)", false},
      {"write that accepts nothing", Step::kWrite, 0, "failed to write whole buffer", false},
      {"flush", Step::kFlush, EIO, "Input/output error (os error 5)", false},
      {"rename", Step::kRename, EXDEV, "Invalid cross-device link (os error 18)", false},
      {"close, after the rename", Step::kClose, EIO, "Input/output error (os error 5)", true},
      {"flush of the folder", Step::kFlushFolder, EIO, "Input/output error (os error 5)", true},
  };
  // Each case gets a fresh data home and app, so files left by one case cannot affect the next.
  for (const auto& c : cases) {
    store::testing::TempDataHome home;
    shell::testing::StandInApp app;
    // The old text is saved with the real calls first, so the faulty save has something to
    // replace.
    ASSERT_TRUE(save_state(app, "{\"old\":true}").ok()) << c.name;

    FaultyFiles files;
    files.fail = c.step;
    files.error = c.error;
    const auto saved = SavedListStore(files, &epoch).save(app, "{\"new\":true}");

    ASSERT_FALSE(saved.ok()) << c.name;
    EXPECT_EQ(saved.error(), c.reply) << c.name;
    // What the failed save made is gone with it: no staging file is left behind.
    EXPECT_EQ(folder_names(home.folder()), std::set<std::string>{"tillet.json"}) << c.name;
    // For close and folder-flush failures the rename has already happened, so the new text is in
    // place even though the save replies an error.
    EXPECT_EQ(read_file(home.saved_list()), c.replaced ? "{\"new\":true}" : "{\"old\":true}") << c.name;
    auto loaded = load_state(app);
    ASSERT_TRUE(loaded.ok() && loaded.value().has_value()) << c.name;
    EXPECT_EQ(*loaded.value(), c.replaced ? "{\"new\":true}" : "{\"old\":true}") << c.name;

    // The next save, with nothing failing, succeeds.
    ASSERT_TRUE(save_state(app, "{\"next\":true}").ok()) << c.name;
    // A plain store afterwards shows that neither the failure nor its cleanup blocks later saves.
    EXPECT_EQ(read_file(home.saved_list()), "{\"next\":true}") << c.name;
    EXPECT_FALSE(fs::exists(home.staging())) << c.name;
  }
}

// A filesystem that cannot flush folders refuses with EINVAL or ENOTSUP; the save has done all it can.
TEST(SaveFaultInjectionTest, AFolderFlushTheFilesystemDoesNotSupportStillSaves) {
  // On Linux ENOTSUP and EOPNOTSUPP are the same value, so that case runs twice.
  for (const int error : {EINVAL, ENOTSUP, EOPNOTSUPP}) {
    store::testing::TempDataHome home;
    shell::testing::StandInApp app;
    ASSERT_TRUE(save_state(app, "{\"old\":true}").ok()) << error;

    FaultyFiles files;
    files.fail = Step::kFlushFolder;
    files.error = error;
    const auto saved = SavedListStore(files, &epoch).save(app, "{\"new\":true}");

    // A refused folder flush comes after the rename, so the save reports success and the new text
    // stays.
    EXPECT_TRUE(saved.ok()) << error << ": " << (saved.ok() ? "" : saved.error());
    EXPECT_EQ(read_file(home.saved_list()), "{\"new\":true}") << error;
    EXPECT_FALSE(fs::exists(home.staging())) << error;
  }
}

TEST(SaveFaultInjectionTest, ShortAndInterruptedWritesStillWriteEveryByte) {
  store::testing::TempDataHome home;
  shell::testing::StandInApp app;
  FaultyFiles files;
  files.max_write = 7;
  // Three EINTR refusals come first, then writes of at most 7 bytes; the check is that the whole
  // text still arrives intact.
  files.interrupt_writes = 3;
  const std::string text = "{\"version\":1,\"tillet\":{\"items\":[\"" + std::string(1000, 'q') + "\"]}}";
  ASSERT_TRUE(SavedListStore(files, &epoch).save(app, text).ok());
  EXPECT_EQ(read_file(home.saved_list()), text);
}

}  // namespace
}  // namespace store
