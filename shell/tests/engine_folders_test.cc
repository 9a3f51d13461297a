#include "engine_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string mode_of(const fs::path& path) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask));
  return text;
}

class EngineFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillet-engine-XXXXXX").string();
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
  ASSERT_EQ(make_private_engine_folder(folder), 0);
  for (const fs::path& made : {root_ / "cache", root_ / "cache" / "org.example", folder}) {
    EXPECT_EQ(mode_of(made), "0700") << made;
  }
}

TEST_F(EngineFoldersTest, AnExistingFolderOfTheUserIsMadePrivate) {
  const fs::path folder = root_ / "engine";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  ASSERT_EQ(make_private_engine_folder(folder), 0);
  EXPECT_EQ(mode_of(folder), "0700");
}

TEST_F(EngineFoldersTest, ALinkInThePlaceOfTheFolderIsLeftAlone) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::all);
  fs::create_symlink(elsewhere, root_ / "engine");
  EXPECT_NE(make_private_engine_folder(root_ / "engine"), 0);
  EXPECT_EQ(mode_of(elsewhere), "0777");
}

}  // namespace
}  // namespace shell
