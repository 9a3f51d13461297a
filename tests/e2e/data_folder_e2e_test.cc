// The shipped executable started as a user starts it, more than once, under Xvfb with openbox: a later start
// brings the running copy's window forward and ends, whatever stands in the data folder (a lock with a second
// name, links and folders planted where the lock and the engine's folder go, a relative XDG_DATA_HOME, a full
// disk, a read-only folder, a lock that cannot be claimed), and never hangs on a running copy that does not
// answer. Each case runs in fresh data, cache and config homes of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/testing/shipped_program.h"
#include "shell/testing/harness.h"
#include "store/testing/saved_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::testing::ShippedProgram;
using host::testing::ShippedStart;
using shell::testing::eventually;
using shell::testing::run_command;
using store::testing::data_folder;
using store::testing::read_file;
using store::testing::write_file;

constexpr uid_t kNobody = 65534;

// The windows the window manager manages (minimised ones too) titled "Quillet"; GTK's own hidden leader window
// carries the name as well and is not one of them.
std::vector<unsigned long> quillet_windows() {
  std::vector<unsigned long> windows;
  std::istringstream list(
      run_command("xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/^.*# //p' | tr -d ','").out);
  for (std::string id; list >> id;) {
    const std::string name = run_command("xprop -id " + id + " _NET_WM_NAME 2>/dev/null").out;
    if (name == "_NET_WM_NAME(UTF8_STRING) = \"Quillet\"\n") windows.push_back(std::stoul(id, nullptr, 0));
  }
  return windows;
}

bool viewable(unsigned long window) {
  return run_command("xwininfo -id " + std::to_string(window) + " 2>/dev/null | grep -q 'Map State: IsViewable'")
             .status == 0;
}

unsigned long active_window() {
  const std::string out = run_command("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/^.*# //p'").out;
  return out.empty() ? 0 : std::stoul(out, nullptr, 0);
}

std::string mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::path(std::getenv("XDG_CONFIG_HOME")) / "scratch";
    fs::create_directories(scratch_);
    original_cwd_ = fs::current_path();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(original_cwd_, ignored);
  }

  // Fresh data and cache homes for one part of a case.
  void fresh_homes(const std::string& name) {
    const fs::path home = scratch_ / name;
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    fs::create_directories(data_folder());
    fs::create_directories(home / "cache");
  }

  // The first start: its window, shown.
  unsigned long start_first(ShippedProgram& first) {
    ShippedStart how;
    how.stderr_file = scratch_ / "first.err";
    const auto found = first.start(how);
    EXPECT_TRUE(found) << "the first start showed no window: " << read_file(how.stderr_file);
    if (!found) return 0;
    EXPECT_TRUE(eventually([&] { return viewable(found->xid); }, 30s));
    return found->xid;
  }

  struct Ended {
    std::optional<int> status;  // nothing while it still runs
    std::string stderr_text;
  };
  // A later start, left to end by itself within `within`.
  Ended later_start(std::chrono::milliseconds within = 15s, const ShippedStart& base = {}) {
    ShippedStart how = base;
    how.stderr_file = scratch_ / ("later-" + std::to_string(++later_starts_) + ".err");
    ShippedProgram later(QUILLET_PROGRAM);
    EXPECT_TRUE(later.launch(how));
    Ended ended;
    ended.status = later.wait_exit(within);
    ended.stderr_text = read_file(how.stderr_file);
    return ended;
  }

  // A second start, with the first one's window minimised: it ends with status 0 and no window of its own, and
  // the first one's window comes forward.
  void second_start_hands_over(ShippedProgram& first, unsigned long window) {
    ASSERT_EQ(run_command("xdotool windowminimize " + std::to_string(window)).status, 0);
    ASSERT_TRUE(eventually([&] { return !viewable(window); }, 10s)) << "the window could not be minimised";
    const Ended later = later_start();
    ASSERT_TRUE(later.status) << "the second start kept running: a second copy on the same list";
    EXPECT_EQ(*later.status, 0) << later.stderr_text;
    EXPECT_EQ(quillet_windows().size(), 1u) << "two copies run";
    EXPECT_GT(first.pid(), 0) << "the first start ended";
    EXPECT_FALSE(first.wait_exit(0ms)) << "the first start ended";
    EXPECT_TRUE(eventually([&] { return viewable(window); }, 30s)) << "the first window did not come forward";
  }

  fs::path scratch_;
  fs::path original_cwd_;
  int later_starts_ = 0;
};

// Started twice on a data folder whose path is 200 characters long, more than a socket's path can hold: the
// second start brings the first one's window forward, with the focus, and ends without a window of its own.
TEST_F(DataFolder, ASecondStartBringsTheFirstForwardAndEnds) {
  const std::string identifier = data_folder().filename().string();
  const fs::path base = scratch_ / "long";
  const std::size_t pad = 200 - base.native().size() - 1 - identifier.size() - 1;
  ASSERT_GT(pad, 0u);
  setenv("XDG_DATA_HOME", (base / std::string(pad, 'l')).c_str(), 1);
  ASSERT_EQ(data_folder().native().size(), 200u);

  ShippedProgram first(QUILLET_PROGRAM);
  const unsigned long window = start_first(first);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(fs::exists(data_folder() / "instance.lock"));
  EXPECT_EQ(mode_of(data_folder()), "700") << "the data folder is not private";
  ASSERT_NO_FATAL_FAILURE(second_start_hands_over(first, window));
  EXPECT_TRUE(eventually([&] { return active_window() == window; }, 30s)) << "the first window has no focus";
}

// A backup snapshot gives the running copy's lock a second name (a hard link): a later start still hands over,
// and the lock is neither moved nor replaced. It used to be renamed aside, and a second window ran on the list.
TEST_F(DataFolder, ARunningCopysLockWithASecondNameStillHandsOver) {
  fresh_homes("snapshot");
  ShippedProgram first(QUILLET_PROGRAM);
  const unsigned long window = start_first(first);
  ASSERT_NE(window, 0u);
  const fs::path lock = data_folder() / "instance.lock";
  const ino_t held = inode_of(lock);
  fs::create_hard_link(lock, scratch_ / "snapshot.lock");

  ASSERT_NO_FATAL_FAILURE(second_start_hands_over(first, window));
  EXPECT_EQ(inode_of(lock), held) << "the running copy's lock was moved";
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_folder() / "instance.lock.aside.1")));
}

// A running copy stopped in its terminal (Ctrl+Z) takes no request: every later start says so on standard error
// within a few seconds, also once its listener's queue is full, and none hangs or runs a second window. Once it
// runs again, the next start hands over.
TEST_F(DataFolder, AStoppedRunningCopyIsToldAndNoStartHangs) {
  fresh_homes("stopped");
  ShippedProgram first(QUILLET_PROGRAM);
  const unsigned long window = start_first(first);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  // More starts than its listener's queue holds.
  for (int start = 1; start <= 8; ++start) {
    SCOPED_TRACE("later start " + std::to_string(start));
    const auto began = std::chrono::steady_clock::now();
    const Ended later = later_start(20s);
    ASSERT_TRUE(later.status) << "the start hangs";
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(*later.status, 0);
    EXPECT_NE(later.stderr_text.find("another copy of tillet runs on this list and does not answer"), std::string::npos)
        << "standard error: " << later.stderr_text;
    EXPECT_EQ(quillet_windows().size(), 1u) << "a second copy runs";
  }
  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
  ASSERT_NO_FATAL_FAILURE(second_start_hands_over(first, window));
}

// A link to a file of someone else's, or a folder, planted where the lock goes in a data folder open to all: two
// starts give one window, the link's target is untouched, and what was planted is kept aside.
TEST_F(DataFolder, ALinkOrAFolderPlantedAsTheLockGivesOneWindow) {
  for (const std::string planted : {"link", "folder"}) {
    SCOPED_TRACE(planted);
    ASSERT_TRUE(eventually([] { return quillet_windows().empty(); }, 30s)) << "the last window stayed";
    fresh_homes("planted-lock-" + planted);
    fs::permissions(data_folder(), fs::perms::all);
    const fs::path lock = data_folder() / "instance.lock";
    const fs::path theirs = scratch_ / ("someone else's file for the " + planted);
    if (planted == "link") {
      write_file(theirs, "precious");
      fs::create_symlink(theirs, lock);
    } else {
      fs::create_directories(lock);
    }
    ShippedProgram first(QUILLET_PROGRAM);
    const unsigned long window = start_first(first);
    ASSERT_NE(window, 0u);
    ASSERT_NO_FATAL_FAILURE(second_start_hands_over(first, window));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock))) << "no lock file was made afresh";
    const fs::path aside = data_folder() / "instance.lock.aside.1";
    if (planted == "link") {
      EXPECT_EQ(read_file(theirs), "precious") << "the link's target changed";
      EXPECT_EQ(fs::read_symlink(aside), theirs) << "the planted link is kept aside";
    } else {
      EXPECT_TRUE(fs::is_directory(aside)) << "the planted folder is kept aside";
    }
    EXPECT_EQ(mode_of(data_folder()), "700") << "the data folder is not private";
  }
}

// A link planted as the engine's "webview" folder: nothing is written where it points, and the engine gets a
// private folder of its own.
TEST_F(DataFolder, ALinkPlantedAsTheEnginesFolderIsNotWrittenThrough) {
  fresh_homes("planted-webview");
  fs::permissions(data_folder(), fs::perms::all);
  const fs::path elsewhere = scratch_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::all);
  fs::create_symlink(elsewhere, data_folder() / "webview");

  ShippedProgram first(QUILLET_PROGRAM);
  ASSERT_NE(start_first(first), 0u);
  // The engine writes its first files as the page loads and saves its first list.
  ASSERT_TRUE(eventually([] { return fs::exists(data_folder() / "tillet.json"); }, 30s)) << "nothing saved";
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "the engine wrote through the link";
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(data_folder() / "webview"))) << "no folder of its own";
  EXPECT_EQ(mode_of(data_folder() / "webview"), "700");
  EXPECT_EQ(fs::read_symlink(data_folder() / "webview.aside.1"), elsewhere) << "the link is kept aside";
}

// A relative XDG_DATA_HOME is ignored: starts from two folders find the list under the home's data folder and
// one window, and nothing is made where they were started.
TEST_F(DataFolder, ARelativeDataHomeIsIgnored) {
  const fs::path home = scratch_ / "home";
  for (const char* from : {"a", "b"}) fs::create_directories(scratch_ / from);
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", "rel/data", 1);
  const fs::path folder = home / ".local/share" / data_folder().filename();

  fs::current_path(scratch_ / "a");
  ShippedProgram first(QUILLET_PROGRAM);
  const unsigned long window = start_first(first);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(eventually([&] { return fs::exists(folder / "tillet.json"); }, 30s))
      << "the list is not under the home's data folder";
  EXPECT_FALSE(fs::exists(scratch_ / "a" / "rel")) << "the list went under the folder the program was started from";
  fs::current_path(scratch_ / "b");
  ASSERT_NO_FATAL_FAILURE(second_start_hands_over(first, window));
  EXPECT_FALSE(fs::exists(scratch_ / "b" / "rel")) << "the second start made a data folder where it was started";
}

// A lock that cannot be claimed in a folder where the list could be saved (a FIFO of root's in a folder open to
// all, the program run as the user nobody): the start ends with 101 and says why, instead of running beside a
// copy it cannot see.
TEST_F(DataFolder, ALockThatCannotBeClaimedEndsTheStartWith101) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as the user nobody needs root";
  fresh_homes("unclaimable");
  const fs::path home = scratch_ / "unclaimable" / "home";
  fs::create_directories(home);
  for (fs::path at = data_folder().parent_path(); at != fs::path("/"); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0 && (info.st_mode & 0005) != 0005) fs::permissions(at, fs::perms(0755));
  }
  fs::permissions(data_folder(), fs::perms(01777));
  ASSERT_EQ(::mkfifo((data_folder() / "instance.lock").c_str(), 0666), 0);
  const fs::path cache = std::getenv("XDG_CACHE_HOME");
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(cache.c_str(), kNobody, kNobody), 0);
  setenv("HOME", home.c_str(), 1);

  ShippedStart how;
  how.wrapper = {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"};
  const Ended ended = later_start(30s, how);
  ASSERT_TRUE(ended.status) << "the start kept running";
  EXPECT_EQ(*ended.status, 101) << ended.stderr_text;
  EXPECT_NE(ended.stderr_text.find("could not make sure that no other copy of tillet runs on " +
                                   data_folder().string() + ": "),
            std::string::npos)
      << ended.stderr_text;
  EXPECT_TRUE(quillet_windows().empty()) << "a window showed";
}

// The cases that mount file systems, in a mount namespace of the test's own (root only).
class DataFolderMounts : public DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "a mount namespace of its own";
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  }
};

// A full disk leaves the lock file empty: a later start still brings the first forward.
TEST_F(DataFolderMounts, AnEmptyLockLeftByAFullDiskStillHandsOver) {
  const fs::path full = scratch_ / "full";
  fs::create_directories(full);
  ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k"), 0);
  setenv("XDG_DATA_HOME", full.c_str(), 1);
  (void)run_command("dd if=/dev/zero of='" + (full / "filler").string() + "' bs=4096 2>/dev/null");

  ShippedProgram first(QUILLET_PROGRAM);
  const unsigned long window = start_first(first);
  ASSERT_NE(window, 0u);
  const fs::path lock = data_folder() / "instance.lock";
  EXPECT_TRUE(fs::is_regular_file(lock));
  EXPECT_EQ(fs::file_size(lock), 0u) << "the lock file is not empty: the disk was not full";
  ASSERT_NO_FATAL_FAILURE(second_start_hands_over(first, window));
}

// A read-only data folder: the program runs (nothing it could save could overwrite another copy's list) and says
// that the engine's folder could not be made.
TEST_F(DataFolderMounts, AReadOnlyDataFolderStillRuns) {
  fresh_homes("read-only");
  write_file(data_folder() / "tillet.json", "{\"version\":1}");
  ASSERT_EQ(::mount(data_folder().c_str(), data_folder().c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, data_folder().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

  ShippedProgram first(QUILLET_PROGRAM);
  ASSERT_NE(start_first(first), 0u);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(first.wait_exit(0ms)) << "the program ended";
  EXPECT_NE(read_file(scratch_ / "first.err")
                .find("the web engine's folder " + (data_folder() / "webview").string() +
                      " could not be made private (Read-only file system)"),
            std::string::npos)
      << read_file(scratch_ / "first.err");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
