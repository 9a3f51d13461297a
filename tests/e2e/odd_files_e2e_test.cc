// The shipped executable under Xvfb with openbox, on a data folder holding odd files: a FIFO where the list goes
// must not hang the start, links planted in a folder that others may write to must not be followed, and a list
// that its user keeps elsewhere and links into place is followed. Each case runs in a fresh data home of its
// own, the program under umask 000 (the loosest), driven by real keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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
using shell::testing::eventually;
using shell::testing::run_command;
using store::testing::data_folder;
using store::testing::read_file;
using store::testing::saved_item_texts;
using store::testing::saved_list;
using store::testing::saved_version;
using store::testing::write_file;

// The permission bits in octal, as "0700"; "none" when nothing is there.
std::string mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A list of today with one open item.
std::string list_with_item(const std::string& text) {
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&t));
  return std::string(R"({"version":1,"tillet":{"id":"4242","startedAt":")") + now +
         R"(","celebrated":false,"items":[{"id":"k1","text":")" + text + R"(","done":false,"createdAt":")" + now +
         R"(","completedAt":null}]},"celebrating":false,"archive":[],"past":[],"folded":false})";
}

// The number of tillets that `file` holds in its archive; -1 when it is not a saved list.
int archived(const fs::path& file) {
  const shell::Json list = shell::Json::parse(read_file(file), nullptr, false);
  if (!list.is_object() || !list.contains("archive") || !list["archive"].is_array()) return -1;
  return static_cast<int>(list["archive"].size());
}

std::vector<fs::path> set_aside_copies() {
  std::vector<fs::path> copies;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(data_folder(), error)) {
    if (entry.path().filename().string().starts_with("tillet.corrupt.")) copies.push_back(entry.path());
  }
  return copies;
}

class OddFiles : public ::testing::Test {
 protected:
  // Starts the shipped executable under umask 000 and waits for its window.
  void start() {
    host::testing::ShippedStart how;
    how.umask = 0;
    const auto found = program_.start(how);
    ASSERT_TRUE(found) << "the program did not start or its window did not appear";
    window_ = found->xid;
  }

  // Starts a new tillet with the keyboard, a change that the page saves, until the file that holds the list (the
  // saved list, or the file it links to) is another file.
  bool change_the_list(const fs::path& holder = saved_list()) {
    const ino_t before = inode_of(holder);
    for (int attempt = 0; attempt < 6; ++attempt) {
      (void)run_command("xdotool windowactivate --sync " + std::to_string(window_) + " key ctrl+n 2>/dev/null");
      if (eventually([&] { return inode_of(holder) != before && saved_version() == 1; }, 5s)) {
        return true;
      }
    }
    return false;
  }

  void screenshot(const std::string& name) {
    (void)run_command("import -window root '" + (shell::testing::output_dir() / name).string() + "'");
  }

  host::testing::ShippedProgram program_{QUILLET_PROGRAM};
  unsigned long window_ = 0;
};

// A FIFO named tillet.json hung the program in open() at start-up, with a black window that did not even close.
constexpr uid_t kNobody = 65534;

TEST_F(OddFiles, AFifoInPlaceOfTheListDoesNotHangTheStartAndTheFirstChangeSetsItAside) {
  fs::create_directories(data_folder());
  ASSERT_EQ(::mkfifo(saved_list().c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(change_the_list()) << "the program took no change: it hangs on the FIFO";
  screenshot("odd-files-fifo.png");
  const std::vector<fs::path> copies = set_aside_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(fs::is_fifo(copies[0])) << "the FIFO is kept as it was, beside the list";
  EXPECT_TRUE(fs::is_regular_file(saved_list()));
}

// Someone who may write into an existing data folder plants links where the program writes: its lock file and
// the staging file of a save. Their targets stay as they were through a start and a change, and the engine's
// own folders are the user's alone although the data folder was open to all and the umask is 000.
TEST_F(OddFiles, LinksPlantedInADataFolderOpenToAllAreNotFollowed) {
  const fs::path elsewhere = fs::path(std::getenv("XDG_CONFIG_HOME")) / "someone else's";
  write_file(elsewhere / "lock target", "precious lock");
  write_file(elsewhere / "staging target", "precious staging");
  fs::create_directories(data_folder());
  fs::permissions(data_folder(), fs::perms::all);
  fs::create_symlink(elsewhere / "lock target", data_folder() / "instance.lock");
  fs::create_symlink(elsewhere / "staging target", data_folder() / "tillet.json.tmp");

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(eventually([] { return !saved_item_texts().empty(); }, 30s)) << "the first run was not saved";
  EXPECT_TRUE(change_the_list()) << read_file(saved_list());

  EXPECT_EQ(read_file(elsewhere / "lock target"), "precious lock");
  EXPECT_EQ(read_file(elsewhere / "staging target"), "precious staging");
  EXPECT_EQ(mode_of(saved_list()), "0600");
  EXPECT_EQ(mode_of(data_folder()), "0700") << "an existing data folder of the user is made private";
  const fs::path cache = fs::path(std::getenv("XDG_CACHE_HOME")) / data_folder().filename();
  EXPECT_EQ(mode_of(data_folder() / "webview"), "0700") << "the engine's website data";
  EXPECT_EQ(mode_of(cache), "0700") << "the engine's cache";
}

// A list kept in another folder (a synced one, say) and linked into place in a data folder that is the user's
// alone: it is shown, and every change goes to that file while the link stays. The save right after the start
// used to replace the link with a plain file, and the file elsewhere was never written again.
TEST_F(OddFiles, AListKeptElsewhereBehindALinkHoldsEveryChange) {
  const fs::path synced = fs::path(std::getenv("XDG_CONFIG_HOME")) / "synced";
  const fs::path real = synced / "real.json";
  write_file(real, list_with_item("kept elsewhere"));
  fs::create_directories(data_folder());
  fs::permissions(data_folder(), fs::perms::owner_all);
  fs::create_symlink(real, saved_list());

  const ino_t written = inode_of(real);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(eventually([&] { return inode_of(real) != written; }, 30s)) << "the start saved nothing there";
  for (int change = 1; change <= 2; ++change) {
    SCOPED_TRACE("change " + std::to_string(change));
    EXPECT_TRUE(change_the_list(real)) << read_file(real);
    EXPECT_TRUE(eventually([&] { return archived(real) == change; }, 10s)) << read_file(real);
  }
  std::this_thread::sleep_for(2s);  // the new tillet printed out
  screenshot("odd-files-linked-list.png");
  EXPECT_TRUE(fs::is_symlink(saved_list())) << "the link was replaced";
  EXPECT_EQ(saved_item_texts(), std::vector<std::string>{"kept elsewhere"}) << "carried to each new tillet";
  EXPECT_EQ(fs::directory_iterator(synced)->path(), real) << "only the list is left beside it";
  EXPECT_TRUE(set_aside_copies().empty());
}

// The same link in a data folder that others may write to could have been planted by someone else: it is neither
// read nor written through. The first change sets the link itself aside and saves a list of the user's own. The
// folder belongs to another user, so the start does not make it private first, as it does with a folder of the
// user's own.
TEST_F(OddFiles, ALinkedListInADataFolderOpenToAllIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the data folder to another user takes root";
  const fs::path elsewhere = fs::path(std::getenv("XDG_CONFIG_HOME")) / "someone else's";
  const fs::path target = elsewhere / "real.json";
  const std::string theirs = list_with_item("theirs");
  write_file(target, theirs);
  fs::create_directories(data_folder());
  fs::permissions(data_folder(), fs::perms::all);
  ASSERT_EQ(::chown(data_folder().c_str(), kNobody, kNobody), 0);
  fs::create_symlink(target, saved_list());

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(change_the_list()) << read_file(saved_list());
  EXPECT_FALSE(fs::is_symlink(saved_list()));
  EXPECT_EQ(mode_of(saved_list()), "0600");
  EXPECT_EQ(read_file(target), theirs);
  const std::vector<fs::path> copies = set_aside_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(fs::is_symlink(copies[0]));
  EXPECT_EQ(fs::read_symlink(copies[0]), target);
}

// tillet.json linked to a folder of the user's (or a FIFO): the first change used to move the folder itself
// away to tillet.corrupt.<ms>.json and put a plain file in its place. A link whose end is not a file is never
// followed: the link itself is set aside, and the folder stays where it is with what it holds.
TEST_F(OddFiles, AListLinkedToAFolderOrAFifoSetsAsideTheLinkAndNeverMovesItsTarget) {
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
    ASSERT_TRUE(eventually([] { return !shell::testing::find_screen_window("Quillet", 100ms); }, 30s));
    const fs::path target = fs::path(std::getenv("XDG_CONFIG_HOME")) / (fifo ? "pipe" : "Documents");
    if (fifo) {
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    } else {
      write_file(target / "letter.odt", "the user's letter");
    }
    fs::remove_all(data_folder());
    fs::create_directories(data_folder());
    fs::permissions(data_folder(), fs::perms::owner_all);
    fs::create_symlink(target, saved_list());

    host::testing::ShippedProgram program(QUILLET_PROGRAM);
    host::testing::ShippedStart how;
    how.umask = 0;
    const auto found = program.start(how);
    ASSERT_TRUE(found) << "the program did not start";
    window_ = found->xid;
    EXPECT_TRUE(change_the_list()) << read_file(saved_list());
    screenshot(std::string("odd-files-list-linked-to-") + (fifo ? "fifo" : "folder") + ".png");

    EXPECT_EQ(fs::symlink_status(target).type(), fifo ? fs::file_type::fifo : fs::file_type::directory)
        << "the link's target was moved";
    if (!fifo) {
      EXPECT_EQ(read_file(target / "letter.odt"), "the user's letter");
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved_list())));
    const std::vector<fs::path> copies = set_aside_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::read_symlink(copies[0]), target) << "the link itself is kept aside";
    EXPECT_FALSE(fs::exists(fs::symlink_status(target.parent_path() / copies[0].filename())));
  }
}

// tillet.json linked to a text file of the user's (~/lists/todo.txt, mode 644) beside a file of the user's named
// todo.json.tmp: the first save used to stage in todo.json.tmp, deleting that file, and left the list 600. A
// staging file is made under a name no file has, and the list keeps its mode.
TEST_F(OddFiles, AListKeptAsATextFileKeepsItsModeAndTheUsersFilesBesideIt) {
  const fs::path lists = fs::path(std::getenv("XDG_CONFIG_HOME")) / "lists";
  const fs::path todo = lists / "todo.txt";
  write_file(todo, list_with_item("kept as text"));
  fs::permissions(todo, fs::perms(0644));
  write_file(lists / "todo.json.tmp", "the user's own file");
  fs::create_directories(data_folder());
  fs::permissions(data_folder(), fs::perms::owner_all);
  fs::create_symlink(todo, saved_list());

  const ino_t written = inode_of(todo);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(eventually([&] { return inode_of(todo) != written; }, 30s)) << "the start saved nothing there";
  EXPECT_TRUE(change_the_list(todo)) << read_file(todo);
  EXPECT_TRUE(eventually([&] { return archived(todo) == 1; }, 10s)) << read_file(todo);
  EXPECT_EQ(mode_of(todo), "0644") << "the list's mode changed";
  EXPECT_EQ(read_file(lists / "todo.json.tmp"), "the user's own file") << "a file of the user's was removed";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(lists)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"todo.json.tmp", "todo.txt"}));
  EXPECT_TRUE(fs::is_symlink(saved_list()));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
