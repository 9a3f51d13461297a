/*
 * Tests SavedListStore's load, save and quarantine against a real temporary data folder, along
 * with the free helpers set_aside_name, staging_path and utf8_lossy. Each StoreTest gets a fresh
 * XDG_DATA_HOME from TempDataHome and a StandInApp whose data folder is derived from it. Most
 * tests go through load_state, save_state and quarantine_state, which build a new store for every
 * call, so nothing read earlier is remembered. ChangedListTest instead keeps one store across
 * calls, so that a save can compare the file on disk with what that store last read or wrote. Any
 * time-dependent name comes from fixed_clock, which returns the global fixed_now that a test sets
 * before the store acts.
 */
#include "store/saved_list_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "shell/testing/stand_in_app.h"
#include "store/testing/saved_files.h"
#include "store/testing/temp_data_home.h"
#include "store/utf8.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::StandInApp;
using store::testing::TempDataHome;

using store::testing::read_file;
using store::testing::write_file;

// Collects the names of the entries directly inside a folder, so a test can assert the exact set
// and catch a stray staging or set-aside file; directory_iterator throws if the folder does not
// exist.
std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Shared by every store built on fixed_clock, so changing it between calls changes the time all of
// those stores see, even a store constructed earlier.
std::chrono::system_clock::time_point fixed_now;
std::chrono::system_clock::time_point fixed_clock() { return fixed_now; }
// The global is set before the store is built, so the store's clock reads now; a later call
// overwrites the time for any store made before it too.
SavedListStore fixed_clock_store(std::chrono::system_clock::time_point now) {
  fixed_now = now;
  return SavedListStore(shell::system_files(), &fixed_clock);
}

// Each call with a store of its own, which remembers nothing of the list: a save replaces whatever it finds.
shell::Result<std::optional<std::string>> load_state(shell::App& app) { return SavedListStore().load(app); }
shell::Result<std::optional<std::string>> save_state(shell::App& app, std::string_view text) {
  return SavedListStore().save(app, text);
}
shell::Result<std::string> quarantine_state(shell::App& app) { return SavedListStore().quarantine(app); }

// Members are built in order, so home has already pointed XDG_DATA_HOME at the temporary root when
// app is made, and home restores the variable and removes the root after app is gone.
class StoreTest : public ::testing::Test {
 protected:
  TempDataHome home;
  StandInApp app;
};

// A missing list is an ok result holding no value, not an error, and this first load must still
// create the data folder.
TEST_F(StoreTest, NoSavedListLoadsNullAndCreatesTheFolder) {
  ASSERT_FALSE(fs::exists(home.folder()));
  auto loaded = load_state(app);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded.value().has_value());
  EXPECT_TRUE(fs::is_directory(home.folder()));
}

// remove_all takes away the data folder together with its parent, so the second save has to
// recreate both before it writes.
TEST_F(StoreTest, FolderRemovedWhileRunningIsMadeAgain) {
  ASSERT_TRUE(save_state(app, "one").ok());
  fs::remove_all(home.root());
  ASSERT_TRUE(save_state(app, "two").ok());
  EXPECT_EQ(read_file(home.saved_list()), "two");
}

// Every case overwrites the same file and loads it with a new store; the 200000-byte case checks
// that a long file comes back whole, and the NUL case checks that the text's length, not a
// terminator, bounds it.
TEST_F(StoreTest, LoadGivesTheBytesUnchangedWhenTheyAreUtf8) {
  static const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"byte-order mark kept", "\xEF\xBB\xBF{\"version\":1}"},
      {"multi-byte text", "{\"text\":\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x9D\"}"},
      {"spaces only", "   "},
      {"NUL byte", std::string("a\0b", 3)},
      {"larger than one read", std::string(200000, 'x')},
  };
  for (const auto& c : cases) {
    write_file(home.saved_list(), c.bytes);
    auto loaded = load_state(app);
    ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
    ASSERT_TRUE(loaded.value().has_value()) << c.name;
    EXPECT_EQ(*loaded.value(), c.bytes) << c.name;
  }
}

// Each refusal carries the same fixed message, and the file on disk must still hold exactly the
// bytes that were written, so a failed load never rewrites or moves the list.
TEST_F(StoreTest, LoadRefusesBytesThatAreNotUtf8) {
  static const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lone continuation byte", "{\"a\":\"\x80\"}"},
      {"Latin-1 e acute", "caf\xE9"},
      {"overlong slash", "\xC0\xAF"},
      {"UTF-16 surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"cut off at the end", "ok \xE2\x80"},
      {"UTF-16 byte-order mark", "\xFF\xFE{\0"},
  };
  for (const auto& c : cases) {
    write_file(home.saved_list(), c.bytes);
    auto loaded = load_state(app);
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded.error(), "stream did not contain valid UTF-8") << c.name;
    EXPECT_EQ(read_file(home.saved_list()), c.bytes) << c.name << ": the file is left as it was";
  }
}

// The error reply carries the system's message followed by its error number, in the form "... (os
// error N)".
TEST_F(StoreTest, LoadOfAFolderInPlaceOfTheListRepliesTheSystemError) {
  fs::create_directories(home.saved_list());
  auto loaded = load_state(app);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Is a directory (os error 21)");
}

// Anything but a regular file in the list's place is refused at once: reading a FIFO would wait for a writer
// forever and a device such as /dev/zero would never end. The odd file stays where it is.
TEST_F(StoreTest, LoadRefusesWhatIsNotARegularFileAtOnce) {
  // A FIFO outside the data folder gives the link case a target that is not itself in the list's
  // place.
  const fs::path outside = home.root() / "outside";
  fs::create_directories(outside);
  ASSERT_EQ(::mkfifo((outside / "fifo").c_str(), 0600), 0);
  static const struct {
    const char* name;
    std::function<void(const fs::path&, const fs::path&)> plant;  // (saved list, a folder outside)
  } cases[] = {
      {"a FIFO", [](const fs::path& list, const fs::path&) { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }},
      {"a link to a FIFO", [](const fs::path& list, const fs::path& out) { fs::create_symlink(out / "fifo", list); }},
      {"a link to /dev/zero", [](const fs::path& list, const fs::path&) { fs::create_symlink("/dev/zero", list); }},
      {"a socket",
       [](const fs::path& list, const fs::path&) {
         // Binding a Unix socket to the path creates a socket file there; sun_path has a fixed
         // size, so the length check runs before strcpy, and closing the descriptor leaves the
         // file on disk.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(list.native().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, list.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the folder present and the list's name free; remove does nothing when
    // there is no entry to remove.
    fs::create_directories(home.folder());
    fs::remove(home.saved_list());
    c.plant(home.saved_list(), outside);
    // symlink_status describes the entry itself, not what a link points to, so the check at the
    // end proves that a link is still a link.
    const auto type = fs::symlink_status(home.saved_list()).type();

    // A reader stuck on a FIFO is let go after a while, so that the failure shows instead of a hang.
    std::atomic<bool> done{false};
    // Polls done every 50 ms for about five seconds. If the load is still running, it opens each
    // FIFO for writing without blocking and closes it at once, which ends a blocked reader's wait;
    // where no reader is waiting the open fails and that FIFO is skipped.
    std::thread guard([&] {
      for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(50ms);
      if (done) return;
      for (const fs::path& fifo : {home.saved_list(), outside / "fifo"}) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    });
    auto loaded = load_state(app);
    // Set before join, so the guard leaves its loop at its next 50 ms tick instead of running out
    // its count.
    done = true;
    guard.join();

    ASSERT_FALSE(loaded.ok()) << "the load did not refuse it";
    EXPECT_EQ(loaded.error(), "not a regular file");
    EXPECT_EQ(fs::symlink_status(home.saved_list()).type(), type) << "the odd file is left as it was";
  }
}

// Someone who may write into the data folder plants a link where the staging file goes: the save must neither
// follow it, remove it, nor fail because of it.
TEST_F(StoreTest, ASaveNeverWritesThroughALinkInThePlaceOfTheStagingFile) {
  // Lives outside the data folder; its contents must survive every case unchanged.
  const fs::path target = home.root() / "someone else's file";
  write_file(target, "precious");
  fs::create_directories(home.folder());
  fs::create_directories(home.root() / "someone else's folder");
  static const struct {
    const char* name;
    const char* points_to;
  } cases[] = {
      {"a link to a file", "someone else's file"},
      {"a dangling link", "no such file"},
      {"a link to a folder", "someone else's folder"},
  };
  // Each case puts a new link at the staging name and saves the case's name as the text, so the
  // read back shows that this save, not an earlier one, reached the list.
  for (const auto& c : cases) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    fs::remove(home.staging());
    fs::create_symlink(home.root() / c.points_to, home.staging());
    ASSERT_TRUE(save_state(app, name).ok());
    EXPECT_EQ(read_file(target), "precious");
    EXPECT_FALSE(fs::exists(home.root() / "no such file"));
    EXPECT_TRUE(fs::is_empty(home.root() / "someone else's folder"));
    EXPECT_EQ(read_file(home.saved_list()), name);
    EXPECT_EQ(fs::read_symlink(home.staging()), home.root() / c.points_to) << "the link is left as it was";
    // Exactly two entries: the list and the untouched link. The save therefore staged under some
    // other name and removed that file afterwards.
    EXPECT_EQ(folder_names(home.folder()), (std::set<std::string>{"tillet.json", "tillet.json.tmp"}));
  }
}

// Whatever else stands at the staging name (a folder, a FIFO, a socket) used to fail every save until someone
// removed it. It is left as it was, and the save makes its staging file under the next free name.
TEST_F(StoreTest, AStagingNameThatIsNoFileIsLeftAloneAndTheSaveGoesOn) {
  static const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
    fs::file_type kept;
  } cases[] = {
      {"a folder with a file in it", [](const fs::path& staging) { write_file(staging / "inside", "kept"); },
       fs::file_type::directory},
      {"an empty folder", [](const fs::path& staging) { fs::create_directories(staging); }, fs::file_type::directory},
      {"a FIFO", [](const fs::path& staging) { ASSERT_EQ(::mkfifo(staging.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a socket",
       [](const fs::path& staging) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(staging.native().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, staging.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       fs::file_type::socket},
  };
  // A fixed time keeps the store's time-dependent names the same in every case.
  const auto now = std::chrono::system_clock::time_point(1733856000123ms);
  const fs::path kept = home.staging();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also clears a folder that still has a file in it, left by the previous case's
    // plant.
    fs::remove_all(home.folder());
    fs::create_directories(home.folder());
    c.plant(home.staging());

    auto saved = fixed_clock_store(now).save(app, c.name);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(home.saved_list()), c.name);
    EXPECT_EQ(fs::symlink_status(kept).type(), c.kept);
    // Only the folder case that holds a file has anything inside to check.
    if (fs::exists(kept / "inside")) {
      EXPECT_EQ(read_file(kept / "inside"), "kept");
    }
    EXPECT_EQ(folder_names(home.folder()), (std::set<std::string>{"tillet.json", "tillet.json.tmp"}));
    // A store of its own must also save while the odd entry is still there.
    ASSERT_TRUE(save_state(app, "and the next").ok());
  }
}

// The memory of the saved list: what the program last read or wrote. A save finds the file on disk as it was,
// or finds it changed by someone else meanwhile, and then keeps that file beside the list, whole, before
// replacing it, and says where.
class ChangedListTest : public StoreTest {
 protected:
  // Gives the member store a real current time until a test sets its own; the store only keeps a
  // pointer to fixed_clock, so the order against the member's construction does not matter.
  ChangedListTest() { fixed_now = std::chrono::system_clock::now(); }

  // The program's one store, on a clock the test sets.
  std::optional<SavedListStore> store{std::in_place, shell::system_files(), &fixed_clock};
};

// Each case loads "on disk" into a fresh store, optionally saves "saved", applies its change and
// saves "mine". A set-aside path in the result means the store saw the change. A third save must
// set nothing aside, because the store now remembers "mine".
TEST_F(ChangedListTest, AListChangedSinceTheProgramReadOrWroteItIsSetAsideBeforeASaveReplacesIt) {
  static const struct {
    const char* name;
    bool after_a_save;  // else right after the load
    std::function<void(const fs::path&)> change;
    const char* kept;  // the set-aside copy, or nullptr when none is expected
  } cases[] = {
      {"nothing, after the load", false, [](const fs::path&) {}, nullptr},
      {"nothing, after a save", true, [](const fs::path&) {}, nullptr},
      {"an item added by hand", true,
       [](const fs::path& list) { std::ofstream(list, std::ios::binary | std::ios::app) << " + by hand"; },
       "saved + by hand"},
      {"rewritten by hand to the same length", true, [](const fs::path& list) { write_file(list, "SAVED"); }, "SAVED"},
      // As rsync --inplace -t, cp -p over it or touch -r do: only the change time, which no one can set, shows it.
      {"rewritten in place to the same length, its time put back", true,
       [](const fs::path& list) {
         // Records the times, waits so that the rewrite gets a later change time, then puts the
         // access and modification times back; size and modification time match what the store
         // saw.
         struct stat before {};
         ASSERT_EQ(::stat(list.c_str(), &before), 0);
         std::this_thread::sleep_for(10ms);
         std::ofstream(list, std::ios::binary | std::ios::in | std::ios::out) << "SAVED";
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
       },
       "SAVED"},
      {"replaced by another copy's save", false,
       [](const fs::path& list) {
         // The rename puts a different file holding other text in the list's place, as a save made
         // by another copy would.
         write_file(list.parent_path() / "other", "other's list");
         fs::rename(list.parent_path() / "other", list);
       },
       "other's list"},
      {"edited after the load", false,
       [](const fs::path& list) { std::ofstream(list, std::ios::binary | std::ios::app) << " + by hand"; },
       "on disk + by hand"},
      {"removed", true, [](const fs::path& list) { fs::remove(list); }, nullptr},
      {"a FIFO in its place", true,
       [](const fs::path& list) {
         fs::remove(list);
         ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.folder());
    // emplace destroys the previous case's store, so each case starts with no memory of the list.
    store.emplace(shell::system_files(), &fixed_clock);
    write_file(home.saved_list(), "on disk");
    ASSERT_TRUE(store->load(app).ok());
    if (c.after_a_save) {
      auto first = store->save(app, "saved");
      ASSERT_TRUE(first.ok()) << first.error();
      EXPECT_FALSE(first.value()) << "the program's own save was taken for a change";
    }
    c.change(home.saved_list());

    auto saved = store->save(app, "mine");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(home.saved_list()), "mine");
    std::set<std::string> expected_names = {"tillet.json"};
    if (c.kept == nullptr) {
      EXPECT_FALSE(saved.value()) << *saved.value();
    } else {
      ASSERT_TRUE(saved.value()) << "replaced without a copy";
      const fs::path aside = *saved.value();
      EXPECT_EQ(aside.parent_path(), home.folder());
      EXPECT_TRUE(aside.filename().string().starts_with("tillet.corrupt."));
      // The FIFO case gives an empty text: only the existence of a set-aside is checked, because
      // reading a FIFO could block.
      if (*c.kept != '\0') {
        EXPECT_EQ(read_file(aside), c.kept);
      }
      expected_names.insert(aside.filename().string());
    }
    EXPECT_EQ(folder_names(home.folder()), expected_names);
    auto next = store->save(app, "mine again");
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_FALSE(next.value()) << "the save after it set aside " << *next.value();
  }
}

// Where the program found no list, or set it aside, a list that appears before the next save was made by someone
// else; a list the program made itself is never set aside.
TEST_F(ChangedListTest, AListThatAppearsWhereThereWasNoneIsKeptToo) {
  // A quarantine that moved the list away and a load that found none both leave the store
  // remembering no list, so the first save must set nothing aside; a removal followed by a load
  // does the same before the file that appears meanwhile.
  for (const bool set_aside_first : {false, true}) {
    SCOPED_TRACE(set_aside_first ? "after a set-aside" : "after a load that found none");
    fs::remove_all(home.folder());
    store.emplace(shell::system_files(), &fixed_clock);
    if (set_aside_first) {
      write_file(home.saved_list(), "unreadable");
      ASSERT_TRUE(store->quarantine(app).ok());
    } else {
      auto loaded = store->load(app);
      ASSERT_TRUE(loaded.ok() && !loaded.value());
    }
    auto first = store->save(app, "first");
    ASSERT_TRUE(first.ok() && !first.value()) << (first.ok() ? *first.value() : first.error());

    fs::remove(home.saved_list());
    ASSERT_TRUE(store->load(app).ok());
    write_file(home.saved_list(), "appeared meanwhile");
    auto saved = store->save(app, "second");
    ASSERT_TRUE(saved.ok() && saved.value()) << (saved.ok() ? "nothing set aside" : saved.error());
    EXPECT_EQ(read_file(*saved.value()), "appeared meanwhile");
    EXPECT_EQ(read_file(home.saved_list()), "second");
  }
}

// Whatever already has the set-aside's name is never replaced: the changed list takes the next free name.
TEST_F(ChangedListTest, ASetAsideNeverReplacesWhatHasItsName) {
  ASSERT_TRUE(store->load(app).ok());
  ASSERT_TRUE(store->save(app, "saved").ok());
  write_file(home.saved_list(), "changed by hand");
  const auto now = std::chrono::system_clock::time_point(1733856000123ms);
  // A non-empty folder now holds the set-aside name for that millisecond, so the name is taken by
  // something that cannot be overwritten.
  write_file(home.folder() / "tillet.corrupt.1733856000123.json" / "in the way", "");
  // Set only after the first save, so only the second save uses this time.
  fixed_now = now;

  auto saved = store->save(app, "mine");
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_TRUE(saved.value());
  // The name for 1733856000123 is taken, so the copy goes one millisecond on, to 1733856000124.
  EXPECT_EQ(*saved.value(), (home.folder() / "tillet.corrupt.1733856000124.json").string());
  EXPECT_EQ(read_file(*saved.value()), "changed by hand");
  EXPECT_TRUE(fs::exists(home.folder() / "tillet.corrupt.1733856000123.json" / "in the way"));
  EXPECT_EQ(read_file(home.saved_list()), "mine");
}

// The first text is long and the second short; the list must hold only the short text with no
// trailing bytes, and no staging file may remain.
TEST_F(StoreTest, SaveReplacesTheListWholeAndLeavesNoStagingFile) {
  ASSERT_TRUE(save_state(app, "{\"version\":1,\"long\":\"" + std::string(5000, 'a') + "\"}").ok());
  ASSERT_TRUE(save_state(app, "{\"version\":1}").ok());
  EXPECT_EQ(read_file(home.saved_list()), "{\"version\":1}");
  EXPECT_EQ(folder_names(home.folder()), std::set<std::string>{"tillet.json"});
  auto loaded = load_state(app);
  ASSERT_TRUE(loaded.ok() && loaded.value().has_value());
  EXPECT_EQ(*loaded.value(), "{\"version\":1}");
}

TEST_F(StoreTest, SaveOfTheEmptyTextLeavesAnEmptyList) {
  ASSERT_TRUE(save_state(app, "old").ok());
  ASSERT_TRUE(save_state(app, "").ok());
  EXPECT_TRUE(fs::exists(home.saved_list()));
  EXPECT_EQ(fs::file_size(home.saved_list()), 0u);
  auto loaded = load_state(app);
  ASSERT_TRUE(loaded.ok() && loaded.value().has_value());
  EXPECT_EQ(*loaded.value(), "");
}

// The leftover staging file is longer than the new text. After the save the list holds exactly
// "new", so none of the old bytes carried over, and nothing remains at the staging name; the load
// in between reads only the list.
TEST_F(StoreTest, StaleStagingFileIsEmptiedAndReusedWhileLoadsReadTheOldList) {
  ASSERT_TRUE(save_state(app, "the old list").ok());
  write_file(home.staging(), "a much longer partial text left by a failed save");
  auto loaded = load_state(app);
  ASSERT_TRUE(loaded.ok() && loaded.value().has_value());
  EXPECT_EQ(*loaded.value(), "the old list");

  ASSERT_TRUE(save_state(app, "new").ok());
  EXPECT_EQ(read_file(home.saved_list()), "new");
  EXPECT_FALSE(fs::exists(home.staging()));
}

// Sets the process's file mode creation mask for the life of the object.
class ScopedUmask {
 public:
  // umask returns the previous mask, which is kept for the destructor to restore.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// The permission bits in octal, as "0644".
std::string mode_of(const fs::path& path) {
  char text[8];
  // perms::mask keeps the twelve permission bits, and %04o prints them in four octal digits;
  // fs::status follows links.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask));
  return text;
}

// The same modes are expected under the common mask 022 and under no mask at all, so they cannot
// come from the mask alone.
TEST_F(StoreTest, FilesAndNewFoldersAreTheUsersAlone) {
  constexpr char kFile[] = "0600";
  constexpr char kFolder[] = "0700";
  for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ScopedUmask scoped(mask);
    // Neither the data folder nor the base folder that holds it exists yet.
    const fs::path base = home.root() / ("share-" + std::to_string(mask)) / "data";
    // Overrides the value that home set; home's destructor still restores the one from before the
    // test.
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    const fs::path folder = base / shell::testing::kStandInIdentifier;

    ASSERT_TRUE(save_state(app, "the list").ok());
    EXPECT_EQ(mode_of(base.parent_path()), kFolder);
    EXPECT_EQ(mode_of(base), kFolder);
    EXPECT_EQ(mode_of(folder), kFolder);
    EXPECT_EQ(mode_of(folder / "tillet.json"), kFile) << "saved list";

    auto aside = quarantine_state(app);
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_EQ(mode_of(aside.value()), kFile) << "set-aside copy";

    // A folder in the saved list's place makes the rename fail; the staging file made for it goes with it.
    fs::create_directories(folder / "tillet.json" / "in the way");
    ASSERT_FALSE(save_state(app, "not saved").ok());
    EXPECT_FALSE(fs::exists(folder / "tillet.json.tmp")) << "staging file left behind";
    // Clears the blocking folder; the next pass uses a base folder of its own.
    fs::remove_all(folder / "tillet.json");
  }
}

// A folder that already exists with mode 0755 must keep that mode after a save.
TEST_F(StoreTest, AnExistingFolderKeepsItsMode) {
  ScopedUmask scoped(022);
  fs::create_directories(home.folder());
  fs::permissions(home.folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(save_state(app, "x").ok());
  EXPECT_EQ(mode_of(home.folder()), "0755");
  EXPECT_EQ(mode_of(home.root()), "0700") << "as mkdtemp made it";
}

// The list moves to tillet.corrupt.<milliseconds>.json, and the reply is the absolute path as
// text. A later load finds no list.
TEST_F(StoreTest, QuarantineMovesTheListAsideUnderTheClockTime) {
  write_file(home.saved_list(), "not json");
  auto path = fixed_clock_store(std::chrono::system_clock::time_point(1733856000123ms)).quarantine(app);
  ASSERT_TRUE(path.ok()) << path.error();
  const fs::path expected = home.folder() / "tillet.corrupt.1733856000123.json";
  EXPECT_EQ(path.value(), expected.string());
  EXPECT_TRUE(fs::path(path.value()).is_absolute());
  EXPECT_EQ(read_file(expected), "not json");
  EXPECT_FALSE(fs::exists(home.saved_list()));

  auto loaded = load_state(app);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value().has_value()) << "null until the next save";
}

// With no list, the quarantine fails with the not-found error and leaves the folder empty.
TEST_F(StoreTest, QuarantineWithoutAListRepliesNotFoundAndMakesNothing) {
  fs::create_directories(home.folder());
  auto path = fixed_clock_store(std::chrono::system_clock::time_point(5ms)).quarantine(app);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(folder_names(home.folder()).empty());
}

// A set-aside never replaces anything: the second in one millisecond takes the next free millisecond's name.
TEST_F(StoreTest, TwoSetAsidesInOneMillisecondKeepBothCopies) {
  // Starts 400 microseconds into millisecond 1700000000000; adding 500 microseconds stays in that
  // millisecond, so the second copy's name is taken and it moves to 1700000000001.
  const auto now = std::chrono::system_clock::time_point(1700000000000ms + 400us);
  write_file(home.saved_list(), "first");
  ASSERT_TRUE(fixed_clock_store(now).quarantine(app).ok());
  write_file(home.saved_list(), "second");
  auto path = fixed_clock_store(now + 500us).quarantine(app);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(fs::path(path.value()).filename(), "tillet.corrupt.1700000000001.json");
  EXPECT_EQ(read_file(path.value()), "second");
  EXPECT_EQ(read_file(home.folder() / "tillet.corrupt.1700000000000.json"), "first");
  EXPECT_EQ(folder_names(home.folder()),
            (std::set<std::string>{"tillet.corrupt.1700000000000.json", "tillet.corrupt.1700000000001.json"}));
}

// set_aside_name counts whole milliseconds since 1970 and drops any fraction, so 1999 microseconds
// gives 1; any time before 1970, even a nanosecond, gives 0.
TEST(SetAsideNameTest, MillisecondsSince1970TruncatedAndZeroBefore) {
  using tp = std::chrono::system_clock::time_point;
  static const struct {
    const char* name;
    tp now;
    const char* expected;
  } cases[] = {
      {"the epoch itself", tp(0ms), "tillet.corrupt.0.json"},
      {"a nanosecond before 1970", tp(-1ns), "tillet.corrupt.0.json"},
      {"1969", tp(-86400000ms), "tillet.corrupt.0.json"},
      {"sub-millisecond part dropped", tp(1999us), "tillet.corrupt.1.json"},
      {"a day in 2024", tp(1733856000000ms), "tillet.corrupt.1733856000000.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(set_aside_name(c.now), c.expected) << c.name;
}

// A clock 1234567 ms before 1970 still names the copy with 0.
TEST_F(StoreTest, QuarantineWithAClockBefore1970UsesZero) {
  write_file(home.saved_list(), "x");
  auto path = fixed_clock_store(std::chrono::system_clock::time_point(-1234567ms)).quarantine(app);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value(), (home.folder() / "tillet.corrupt.0.json").string());
}

// The folder name has a byte that is not UTF-8. The reply must still be valid UTF-8, with the
// bytes utf8_lossy puts in that byte's place, followed by a slash.
TEST_F(StoreTest, QuarantineReplyIsUtf8EvenForAFolderNameThatIsNot) {
  setenv("XDG_DATA_HOME", (home.root() / "caf\xE9").c_str(), 1);
  write_file(home.root() / "caf\xE9" / shell::testing::kStandInIdentifier / "tillet.json", "x");
  auto path = fixed_clock_store(std::chrono::system_clock::time_point(7ms)).quarantine(app);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(is_valid_utf8(path.value()));
  EXPECT_NE(path.value().find("caf\xEF\xBF\xBD/"), std::string::npos) << path.value();
}

// With a regular file as XDG_DATA_HOME, creating the folder beneath it fails with the
// not-a-directory error in each of the three commands; after app.fail, app_data_dir's own message
// is replied unchanged.
TEST_F(StoreTest, EveryCommandRepliesTheFolderErrors) {
  write_file(home.root() / "blocker", "a file where the folder's parent should be");
  setenv("XDG_DATA_HOME", (home.root() / "blocker").c_str(), 1);
  EXPECT_EQ(load_state(app).error(), "Not a directory (os error 20)");
  EXPECT_EQ(save_state(app, "x").error(), "Not a directory (os error 20)");
  EXPECT_EQ(quarantine_state(app).error(), "Not a directory (os error 20)");

  app.fail(StandInApp::Operation::kAppDataDir, "unknown path");
  EXPECT_EQ(load_state(app).error(), "unknown path");
  EXPECT_EQ(save_state(app, "x").error(), "unknown path");
  EXPECT_EQ(quarantine_state(app).error(), "unknown path");
}

TEST(StagingPathTest, AddsTmpToTheWholeName) {
  EXPECT_EQ(staging_path("/d/tillet.json"), fs::path("/d/tillet.json.tmp"));
  EXPECT_EQ(staging_path("/d/list"), fs::path("/d/list.tmp"));
  EXPECT_EQ(staging_path("/d/todo.txt"), fs::path("/d/todo.txt.tmp"));
}

// Each ill-formed sequence becomes one replacement, even a multi-byte start cut off after two
// bytes, which is followed by "x"; a well-formed two-byte sequence passes through unchanged.
TEST(Utf8LossyTest, ReplacesEachIllFormedSequence) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_lossy("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace store
