// A save that fails at any step leaves the saved list as it was and replies that step's error text.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"
#include "store/testing/pass_through_file_system.h"
#include "store/testing/temp_data_home.h"

namespace store {
namespace {

namespace fs = std::filesystem;

enum class Step {
  kNone,
  kCreateFolder,
  kRemoveStaging,
  kOpenStaging,
  kWrite,
  kFlush,
  kClose,
  kRename,
  kOpenFolder,
  kFlushFolder
};

// The real calls, except that the chosen step fails once with the chosen errno (or, for writes, accepts
// nothing when the errno is 0). Writes can also be cut short or interrupted to exercise the write loop.
class FaultyFileSystem final : public store::testing::PassThroughFileSystem {
 public:
  Step fail = Step::kNone;
  int error = EIO;
  size_t max_write = SIZE_MAX;
  int interrupt_writes = 0;

  int stat(const char* path, struct stat* info) override {
    if (fail == Step::kCreateFolder) {
      errno = error;
      return -1;
    }
    return real().stat(path, info);
  }
  int unlink(const char* path) override {
    if (fail == Step::kRemoveStaging) {
      errno = error;
      return -1;
    }
    return real().unlink(path);
  }
  int open(const char* path, int flags, mode_t mode) override {
    const bool folder = (flags & O_DIRECTORY) != 0;
    if ((fail == Step::kOpenStaging && !folder && (flags & O_WRONLY)) || (fail == Step::kOpenFolder && folder)) {
      errno = error;
      return -1;
    }
    const int fd = real().open(path, flags, mode);
    if (folder) folder_fd_ = fd;
    return fd;
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    if (interrupt_writes > 0) {
      --interrupt_writes;
      errno = EINTR;
      return -1;
    }
    if (fail == Step::kWrite) {
      // Some bytes reach the staging file before the failure.
      (void)real().write(fd, buffer, count < 3 ? count : 3);
      if (error == 0) return 0;
      errno = error;
      return -1;
    }
    return real().write(fd, buffer, count < max_write ? count : max_write);
  }
  int fsync(int fd) override {
    const bool folder = fd == folder_fd_;
    if ((fail == Step::kFlush && !folder) || (fail == Step::kFlushFolder && folder)) {
      errno = error;
      return -1;
    }
    return real().fsync(fd);
  }
  int close(int fd) override {
    const int result = real().close(fd);
    if (fail == Step::kClose && fd != folder_fd_) {
      errno = error;
      return -1;
    }
    return result;
  }
  int rename(const char* from, const char* to) override {
    if (fail == Step::kRename) {
      errno = error;
      return -1;
    }
    return real().rename(from, to);
  }

 private:
  int folder_fd_ = -1;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::chrono::system_clock::time_point epoch() { return {}; }

TEST(SaveFaultInjectionTest, AFailedStepKeepsTheOldListAndRepliesItsError) {
  static const struct {
    const char* name;
    Step step;
    int error;
    const char* reply;
    bool replaced;  // the rename already happened: the new text is in place but not known to be durable
  } cases[] = {
      {"folder creation", Step::kCreateFolder, EACCES, "Permission denied (os error 13)", false},
      {"removal of a staging file left behind", Step::kRemoveStaging, EPERM, "Operation not permitted (os error 1)",
       false},
      {"open of the staging file", Step::kOpenStaging, EACCES, "Permission denied (os error 13)", false},
      {"write, disk full", Step::kWrite, ENOSPC, "No space left on device (os error 28)", false},
      {"write that accepts nothing", Step::kWrite, 0, "failed to write whole buffer", false},
      {"flush", Step::kFlush, EIO, "Input/output error (os error 5)", false},
      {"close", Step::kClose, EIO, "Input/output error (os error 5)", false},
      {"rename", Step::kRename, EXDEV, "Invalid cross-device link (os error 18)", false},
      {"open of the folder", Step::kOpenFolder, EMFILE, "Too many open files (os error 24)", true},
      {"flush of the folder", Step::kFlushFolder, EIO, "Input/output error (os error 5)", true},
  };
  for (const auto& c : cases) {
    store::testing::TempDataHome home;
    shell::testing::StandInApp app;
    ASSERT_TRUE(save_state(app, "{\"old\":true}").ok()) << c.name;

    FaultyFileSystem files;
    files.fail = c.step;
    files.error = c.error;
    const auto saved = save_state(app, "{\"new\":true}", StoreEnv{&files, &epoch});

    ASSERT_FALSE(saved.ok()) << c.name;
    EXPECT_EQ(saved.error(), c.reply) << c.name;
    EXPECT_EQ(read_file(home.saved_list()), c.replaced ? "{\"new\":true}" : "{\"old\":true}") << c.name;
    auto loaded = load_state(app);
    ASSERT_TRUE(loaded.ok() && loaded.value().has_value()) << c.name;
    EXPECT_EQ(*loaded.value(), c.replaced ? "{\"new\":true}" : "{\"old\":true}") << c.name;

    // The next save, with nothing failing, reuses whatever staging file was left and succeeds.
    ASSERT_TRUE(save_state(app, "{\"next\":true}").ok()) << c.name;
    EXPECT_EQ(read_file(home.saved_list()), "{\"next\":true}") << c.name;
    EXPECT_FALSE(fs::exists(home.staging())) << c.name;
  }
}

// A filesystem that cannot flush folders refuses with EINVAL or ENOTSUP; the save has done all it can.
TEST(SaveFaultInjectionTest, AFolderFlushTheFilesystemDoesNotSupportStillSaves) {
  for (const int error : {EINVAL, ENOTSUP, EOPNOTSUPP}) {
    store::testing::TempDataHome home;
    shell::testing::StandInApp app;
    ASSERT_TRUE(save_state(app, "{\"old\":true}").ok()) << error;

    FaultyFileSystem files;
    files.fail = Step::kFlushFolder;
    files.error = error;
    const auto saved = save_state(app, "{\"new\":true}", StoreEnv{&files, &epoch});

    EXPECT_TRUE(saved.ok()) << error << ": " << (saved.ok() ? "" : saved.error());
    EXPECT_EQ(read_file(home.saved_list()), "{\"new\":true}") << error;
    EXPECT_FALSE(fs::exists(home.staging())) << error;
  }
}

TEST(SaveFaultInjectionTest, ShortAndInterruptedWritesStillWriteEveryByte) {
  store::testing::TempDataHome home;
  shell::testing::StandInApp app;
  FaultyFileSystem files;
  files.max_write = 7;
  files.interrupt_writes = 3;
  const std::string text = "{\"version\":1,\"tillet\":{\"items\":[\"" + std::string(1000, 'q') + "\"]}}";
  ASSERT_TRUE(save_state(app, text, StoreEnv{&files, &epoch}).ok());
  EXPECT_EQ(read_file(home.saved_list()), text);
}

}  // namespace
}  // namespace store
