// The saved-list file under the faults a desktop list must survive, on real file systems: a disk that fills
// up during a save, a data folder that cannot be written, a data folder deleted while the program runs, and a
// very large list. In every case the last list that was saved stays whole and readable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mount_point.h"
#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"
#include "store/testing/temp_data_home.h"

namespace {

namespace fs = std::filesystem;
using shell::testing::StandInApp;
using store::testing::TempDataHome;

// Reads raw bytes. A file that cannot be opened gives an empty string, because the failed stream
// yields nothing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a one-item list whose text is `bytes` copies of `fill`. The fixed parts add 46
// characters, so list_text('a', 1000) is 1,046 bytes.
std::string list_text(char fill, std::size_t bytes) {
  std::string text = R"({"version":1,"tillet":{"items":[{"text":")";
  text.append(bytes, fill);
  text += R"("}]}})";
  return text;
}

std::string loaded(StandInApp& app) {
  auto result = store::SavedListStore().load(app);
  if (!result) return "<error: " + result.error() + ">";
  if (!result.value()) return "<none>";
  return *result.value();
}

// Members are destroyed in reverse order, so the mount is detached before the temporary data home
// is removed.
class StoreFaults : public ::testing::Test {
 protected:
  TempDataHome home;
  StandInApp app;
  hardening::MountPoint mount;
};

TEST_F(StoreFaults, FullDiskKeepsTheOldListAndTheNextSaveAfterSpaceReturnsSucceeds) {
  if (auto why = mount.tmpfs(home.folder(), 256 * 1024); !why.empty()) GTEST_SKIP() << "cannot mount: " << why;
  const std::string old_list = list_text('a', 1000);
  ASSERT_TRUE(store::SavedListStore().save(app, old_list));

  const fs::path filler = hardening::fill_disk(home.folder());
  const std::string new_list = list_text('b', 64 * 1024);
  // The 64 KiB list cannot fit after fill_disk, and the failure must carry the errno 28 text.
  const auto failed = store::SavedListStore().save(app, new_list);
  ASSERT_FALSE(failed) << "a save onto a full disk reported success";
  EXPECT_EQ(failed.error(), "No space left on device (os error 28)");
  EXPECT_EQ(loaded(app), old_list);
  EXPECT_EQ(read_file(home.saved_list()), old_list);

  fs::remove(filler);
  ASSERT_TRUE(store::SavedListStore().save(app, new_list));
  EXPECT_EQ(loaded(app), new_list);
  // No staging file may remain after the save that succeeded.
  EXPECT_FALSE(fs::exists(home.staging()));
}

TEST_F(StoreFaults, DiskFullAtEveryFillLevelNeverLeavesAPartialList) {
  if (auto why = mount.tmpfs(home.folder(), 64 * 1024); !why.empty()) GTEST_SKIP() << "cannot mount: " << why;
  std::string last_saved = list_text('0', 100);
  ASSERT_TRUE(store::SavedListStore().save(app, last_saved));
  // Growing lists: the first ones fit, later ones run out of space part-way through the staging file.
  for (int step = 1; step <= 12; ++step) {
    // Step k writes k × 6000 fill characters plus 46, so 6,046 up to 72,046 bytes on a 64 KiB
    // disk. After every save, failed or not, load must give the last list that succeeded.
    const std::string next = list_text(static_cast<char>('a' + step), static_cast<std::size_t>(step) * 6000);
    if (store::SavedListStore().save(app, next)) last_saved = next;
    ASSERT_EQ(loaded(app), last_saved) << "after the save of step " << step;
  }
  // Steps 10 to 12 need at least 60,046 bytes. A last saved list under 60,000 means none of them
  // succeeded.
  EXPECT_LT(last_saved.size(), 60'000u) << "the disk never filled up";
}

TEST_F(StoreFaults, ReadOnlyDataFolderFailsTheSaveAndKeepsTheList) {
  const std::string old_list = list_text('a', 100);
  ASSERT_TRUE(store::SavedListStore().save(app, old_list));
  if (auto why = mount.read_only_bind(home.folder()); !why.empty()) GTEST_SKIP() << "cannot mount: " << why;

  const auto failed = store::SavedListStore().save(app, list_text('b', 100));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Read-only file system (os error 30)");
  EXPECT_EQ(loaded(app), old_list);
  // quarantine moves the list aside. On the read-only folder it must fail and leave the list where
  // load finds it.
  const auto set_aside = store::SavedListStore().quarantine(app);
  EXPECT_FALSE(set_aside) << "a read-only folder let the list be moved aside";
  EXPECT_EQ(loaded(app), old_list);

  mount.unmount();
  const std::string new_list = list_text('c', 100);
  ASSERT_TRUE(store::SavedListStore().save(app, new_list));
  EXPECT_EQ(loaded(app), new_list);
}

TEST_F(StoreFaults, DataFolderDeletedWhileRunningIsMadeAgainByTheNextSave) {
  ASSERT_TRUE(store::SavedListStore().save(app, list_text('a', 100)));
  // Removing only the data folder first makes load report no list rather than an error. Then the
  // whole data home root goes, and save must recreate every missing folder.
  fs::remove_all(home.folder());
  EXPECT_EQ(loaded(app), "<none>");
  fs::remove_all(home.root());
  const std::string new_list = list_text('b', 100);
  ASSERT_TRUE(store::SavedListStore().save(app, new_list));
  EXPECT_EQ(read_file(home.saved_list()), new_list);
}

TEST_F(StoreFaults, TenMegabyteListSavesAndLoadsWhole) {
  // About 10 MiB plus 46 bytes, which must come back byte for byte from load.
  const std::string big = list_text('x', 10 * 1024 * 1024);
  ASSERT_TRUE(store::SavedListStore().save(app, big));
  EXPECT_EQ(loaded(app), big);
}

}  // namespace
