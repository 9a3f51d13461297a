/*
 * Checks make_private_engine_folder against real folders under a fresh temporary root. Missing
 * folders and their parents are created with mode 0700, and an existing folder of the user is
 * narrowed in place. Anything the user does not solely control is renamed to engine.aside.1 and
 * replaced by a new empty folder. Each test runs with a umask of 0, so a mode tighter than 0777
 * can only come from the function itself.
 */
#include "engine_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace shell {
namespace {

namespace fs = std::filesystem;

// Formats a path's permission bits, following links, as four octal digits, so owner_all alone
// reads "0700"; the mask also keeps the set-id and sticky bits, which fill the leading digit.
std::string mode_of(const fs::path& path) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask));
  return text;
}

class EngineFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillet-engine-XXXXXX").string();
    // mkdtemp rewrites the trailing six X characters in place, so it is handed the string's
    // writable buffer rather than a literal.
    root_ = mkdtemp(pattern.data());
    old_mask_ = umask(0);  // the loosest: every folder made here would be open to all
  }
  void TearDown() override {
    umask(old_mask_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
  mode_t old_mask_ = 022;
};

TEST_F(EngineFoldersTest, MissingFoldersAndTheirParentsAreMadePrivate) {
  const fs::path folder = root_ / "cache" / "org.example" / "engine";
  ASSERT_TRUE(make_private_engine_folder(system_files(), folder).ok());
  // Each parent created on the way down must also come out 0700 rather than the 0777 that the zero
  // umask would leave.
  for (const fs::path& made : {root_ / "cache", root_ / "cache" / "org.example", folder}) {
    EXPECT_EQ(mode_of(made), "0700") << made;
  }
}

TEST_F(EngineFoldersTest, AnExistingFolderOfTheUserIsMadePrivate) {
  const fs::path folder = root_ / "engine";
  fs::create_directories(folder);
  // The folder is opened to all first, so a 0700 afterwards shows it was narrowed rather than
  // merely created that way.
  fs::permissions(folder, fs::perms::all);
  ASSERT_TRUE(make_private_engine_folder(system_files(), folder).ok());
  EXPECT_EQ(mode_of(folder), "0700");
}

// What may not be kept is set aside before the engine starts, kept whole: a link (its target left as it
// was), a folder of another user or one open to others, or a file, is renamed aside with what it holds.
TEST_F(EngineFoldersTest, WhatTheUserDoesNotSolelyControlIsSetAsideAndMadeAnew) {
  static const struct {
    const char* name;
    const char* aside;  // what stays beside it; null when nothing does
  } cases[] = {{"a link to a folder", "engine.aside.1"},
               {"a dangling link", "engine.aside.1"},
               {"a folder of another user", "engine.aside.1"},
               {"a folder of the user open to all", "engine.aside.1"},
               {"a folder of the user open to its group", "engine.aside.1"},
               {"a file", "engine.aside.1"}};
  // Each pass clears the folder, the aside name and the link target, so one case's leftovers
  // cannot satisfy the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const fs::path folder = root_ / "engine";
    const fs::path elsewhere = root_ / "elsewhere";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove_all(root_ / "engine.aside.1", ignored);
    fs::remove_all(elsewhere, ignored);
    fs::create_directories(elsewhere);
    // The target is left at 0777 so that a permission change made through a link would show on it.
    fs::permissions(elsewhere, fs::perms::all);
    if (name == "a link to a folder") {
      fs::create_symlink(elsewhere, folder);
    } else if (name == "a dangling link") {
      fs::create_symlink(root_ / "nowhere", folder);
    } else if (name == "a file") {
      std::ofstream(folder) << "planted";
    } else {
      fs::create_directories(folder);
      std::ofstream(folder / "planted") << "planted";
      // The group case gets 0770 and the rest 0777; both grant write access beyond the owner,
      // unlike the 0755 folder of the last test, which is kept.
      fs::permissions(folder, name == "a folder of the user open to its group"
                                  ? fs::perms::owner_all | fs::perms::group_all
                                  : fs::perms::all);
      if (name == "a folder of another user") {
        if (geteuid() != 0) continue;  // giving a folder away needs root
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
      }
    }

    ASSERT_TRUE(make_private_engine_folder(system_files(), folder).ok());
    EXPECT_FALSE(fs::is_symlink(folder));
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder)) << "made anew";
    EXPECT_EQ(mode_of(folder), "0700");
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    // An empty target still at 0777 shows that nothing was created in it or changed through the
    // link.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made in a link's target";
    EXPECT_EQ(mode_of(elsewhere), "0777");
    if (c.aside) {
      // symlink_status makes a dangling link count as existing, and the next check accepts any of
      // the three shapes kept aside: a folder holding planted, the file, or the link.
      EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / c.aside))) << "kept aside as it was";
      EXPECT_TRUE(fs::exists(root_ / c.aside / "planted") || fs::is_regular_file(root_ / c.aside) ||
                  fs::is_symlink(root_ / c.aside));
    } else {
      EXPECT_FALSE(fs::exists(root_ / "engine.aside.1"));
    }
  }
}

// Read and execute for group and others, without write, only narrows the folder to 0700: its
// contents stay and nothing is set aside.
TEST_F(EngineFoldersTest, AFolderOfTheUserReadableByOthersKeepsWhatItHolds) {
  const fs::path folder = root_ / "engine";
  fs::create_directories(folder / "localstorage");
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(make_private_engine_folder(system_files(), folder).ok());
  EXPECT_EQ(mode_of(folder), "0700");
  EXPECT_TRUE(fs::is_directory(folder / "localstorage"));
  EXPECT_FALSE(fs::exists(root_ / "engine.aside.1"));
}

}  // namespace
}  // namespace shell
