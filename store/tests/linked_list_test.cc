// tillet.json as a link, as a user keeps a list in a synced folder: followed to the file it leads to where no
// one but the user could have made or changed a link or folder on the way, and then read, replaced and set
// aside there; otherwise never read or written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"
#include "store/testing/saved_files.h"
#include "store/testing/temp_data_home.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using store::testing::read_file;
using store::testing::write_file;

constexpr uid_t kSomeoneElse = 4321;

std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class LinkedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.folder());
    fs::permissions(home.folder(), fs::perms::owner_all);
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    write_file(real, "the list elsewhere");
  }

  shell::Result<std::optional<std::string>> load() { return store->load(app); }
  shell::Result<std::optional<std::string>> save(std::string_view text) { return store->save(app, text); }

  store::testing::TempDataHome home;
  shell::testing::StandInApp app;
  std::optional<SavedListStore> store{std::in_place};
  const fs::path elsewhere = home.root() / "elsewhere";
  const fs::path real = elsewhere / "real.json";
};

// The list is read from the file the link leads to, every save replaces that file through a staging file beside
// it, and a set-aside moves that file aside beside it: the link stays and keeps leading to the list.
TEST_F(LinkedListTest, ALinkOnlyItsUserControlsIsFollowedByLoadsSavesAndSetAsides) {
  static const struct {
    const char* name;
    std::function<void(const fs::path& list, const fs::path& root)> link;
  } cases[] = {
      {"an absolute link",
       [](const fs::path& list, const fs::path& root) { fs::create_symlink(root / "elsewhere" / "real.json", list); }},
      {"a relative link",
       [](const fs::path& list, const fs::path&) { fs::create_symlink("../elsewhere/./real.json", list); }},
      {"a link to a link",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink("elsewhere/real.json", root / "hop");
         fs::create_symlink(root / "hop", list);
       }},
      {"a link through a linked folder",
       [](const fs::path& list, const fs::path& root) {
         fs::create_directory_symlink("elsewhere", root / "synced");
         fs::create_symlink(root / "synced" / "real.json", list);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.emplace();
    for (const fs::path& old : {home.saved_list(), home.root() / "hop", home.root() / "synced"}) fs::remove(old);
    for (const auto& entry : fs::directory_iterator(elsewhere)) fs::remove(entry.path());
    write_file(real, "the list elsewhere");
    c.link(home.saved_list(), home.root());

    auto loaded = load();
    ASSERT_TRUE(loaded.ok() && loaded.value()) << (loaded.ok() ? "null" : loaded.error());
    EXPECT_EQ(*loaded.value(), "the list elsewhere");
    for (const char* text : {"first change", "second change"}) {
      auto saved = save(text);
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_FALSE(saved.value()) << "a save of the program's own set aside " << *saved.value();
      EXPECT_EQ(read_file(real), text);
    }
    EXPECT_TRUE(fs::is_symlink(home.saved_list()));
    EXPECT_EQ(folder_names(home.folder()), std::set<std::string>{"tillet.json"});
    EXPECT_EQ(folder_names(elsewhere), std::set<std::string>{"real.json"}) << "no staging file left beside it";

    auto aside = store->quarantine(app);
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_EQ(fs::path(aside.value()).parent_path(), elsewhere);
    EXPECT_TRUE(fs::path(aside.value()).filename().string().starts_with("tillet.corrupt."));
    EXPECT_EQ(read_file(aside.value()), "second change");
    EXPECT_TRUE(fs::is_symlink(home.saved_list()));
    loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_FALSE(loaded.value()) << "null until the next save";

    ASSERT_TRUE(save("after the set-aside").ok());
    EXPECT_EQ(read_file(real), "after the set-aside");
    EXPECT_TRUE(fs::is_symlink(home.saved_list()));
  }
}

// A link whose file is not there yet leads to where the first save makes it; a link into a folder that is not
// there (a drive not mounted) fails every command and changes nothing.
TEST_F(LinkedListTest, ALinkToAFileNotMadeYetGetsItAndOneIntoAMissingFolderFails) {
  fs::remove(real);
  fs::create_symlink(real, home.saved_list());
  auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded.value());
  ASSERT_TRUE(save("made there").ok());
  EXPECT_EQ(read_file(real), "made there");
  EXPECT_TRUE(fs::is_symlink(home.saved_list()));

  fs::remove(home.saved_list());
  fs::create_symlink(home.root() / "not mounted" / "real.json", home.saved_list());
  constexpr char kMissing[] = "No such file or directory (os error 2)";
  EXPECT_EQ(load().error(), kMissing);
  EXPECT_EQ(save("x").error(), kMissing);
  EXPECT_EQ(store->quarantine(app).error(), kMissing);
  EXPECT_TRUE(fs::is_symlink(home.saved_list()));
  EXPECT_EQ(folder_names(home.folder()), std::set<std::string>{"tillet.json"});
}

// Where someone else could have made the link or redirect it on the way, it is not followed: the load refuses it
// with the reason, a set-aside moves the link itself, a save replaces the link, and its target is never touched.
TEST_F(LinkedListTest, ALinkSomeoneElseCouldChangeIsNeitherReadNorWrittenThrough) {
  constexpr char kOwnLink[] = "tillet.json is a link that someone else can change";
  constexpr char kOwnWay[] = "tillet.json links through a folder or link that someone else can change";
  static const struct {
    const char* name;
    std::function<void(const fs::path& list, const fs::path& root)> plant;
    const char* reason;
  } cases[] = {
      {"in a data folder open to all",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "elsewhere" / "real.json", list);
         fs::permissions(list.parent_path(), fs::perms::all);
       },
       kOwnLink},
      {"in a data folder its group may write to",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "elsewhere" / "real.json", list);
         fs::permissions(list.parent_path(), fs::perms(0770));
       },
       kOwnLink},
      {"a link that belongs to someone else",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "elsewhere" / "real.json", list);
         ASSERT_EQ(::lchown(list.c_str(), kSomeoneElse, kSomeoneElse), 0);
       },
       kOwnLink},
      {"into a folder open to all",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "elsewhere" / "real.json", list);
         fs::permissions(root / "elsewhere", fs::perms::all);
       },
       kOwnWay},
      {"into a sticky folder open to all, as /tmp is",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "elsewhere" / "real.json", list);
         fs::permissions(root / "elsewhere", fs::perms::all | fs::perms::sticky_bit);
       },
       kOwnWay},
      {"into a folder of someone else's",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "elsewhere" / "real.json", list);
         ASSERT_EQ(::chown((root / "elsewhere").c_str(), kSomeoneElse, kSomeoneElse), 0);
       },
       kOwnWay},
      {"through a folder open to all on the way",
       [](const fs::path& list, const fs::path& root) {
         fs::create_directories(root / "open" / "inner");
         fs::permissions(root / "open", fs::perms::all);
         fs::create_symlink(root / "elsewhere" / "real.json", root / "open" / "inner" / "real.json");
         fs::create_symlink(root / "open" / "inner" / "real.json", list);
       },
       kOwnWay},
      {"through a second link of someone else's",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "elsewhere" / "real.json", root / "hop");
         ASSERT_EQ(::lchown((root / "hop").c_str(), kSomeoneElse, kSomeoneElse), 0);
         fs::create_symlink(root / "hop", list);
       },
       kOwnWay},
      {"round in a loop",
       [](const fs::path& list, const fs::path& root) {
         fs::create_symlink(root / "b", root / "a");
         fs::create_symlink(root / "a", root / "b");
         fs::create_symlink(root / "a", list);
       },
       "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh data home each time, as the cases change modes and owners.
    store::testing::TempDataHome fresh;
    fs::create_directories(fresh.folder());
    fs::permissions(fresh.folder(), fs::perms::owner_all);
    fs::create_directories(fresh.root() / "elsewhere");
    const fs::path target = fresh.root() / "elsewhere" / "real.json";
    write_file(target, "someone's file");
    store.emplace();
    c.plant(fresh.saved_list(), fresh.root());
    const fs::path points_to = fs::read_symlink(fresh.saved_list());

    auto loaded = load();
    ASSERT_FALSE(loaded.ok()) << "read through the link";
    EXPECT_EQ(loaded.error(), c.reason);

    auto aside = store->quarantine(app);
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_EQ(fs::path(aside.value()).parent_path(), fresh.folder());
    EXPECT_TRUE(fs::is_symlink(aside.value())) << "the link itself is set aside";
    EXPECT_EQ(fs::read_symlink(aside.value()), points_to);

    // A save straight after the refused load, as when nothing was set aside.
    fs::rename(aside.value(), fresh.saved_list());
    store.emplace();
    auto saved = save("mine");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_FALSE(fs::is_symlink(fresh.saved_list()));
    EXPECT_EQ(read_file(fresh.saved_list()), "mine");
    EXPECT_EQ(read_file(target), "someone's file");
    EXPECT_EQ(folder_names(fresh.root() / "elsewhere"), std::set<std::string>{"real.json"});
  }
}

}  // namespace
}  // namespace store

namespace store {
namespace {

// A link whose end is not a file (a folder of the user's, a FIFO) is never followed: the load refuses it, a
// set-aside moves the link itself, and the first save puts a plain list in its place; the target stays where it
// is, with what it holds.
TEST_F(LinkedListTest, ALinkToAFolderOrAFifoIsSetAsideItselfAndItsTargetStays) {
  static const struct {
    const char* name;
    std::function<void(const fs::path& target)> make;
  } cases[] = {
      {"a folder of the user's",
       [](const fs::path& target) {
         fs::create_directories(target);
         write_file(target / "letter.odt", "the user's letter");
       }},
      {"a FIFO", [](const fs::path& target) { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.emplace();
    fs::remove_all(home.folder());
    fs::create_directories(home.folder());
    fs::permissions(home.folder(), fs::perms::owner_all);
    const fs::path target = home.root() / "Documents";
    fs::remove_all(target);
    c.make(target);
    const auto type = fs::symlink_status(target).type();
    fs::create_symlink(target, home.saved_list());

    auto loaded = load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "not a regular file");
    auto aside = store->quarantine(app);
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_EQ(fs::path(aside.value()).parent_path(), home.folder()) << "set aside beside the link, not the target";
    EXPECT_EQ(fs::read_symlink(aside.value()), target) << "the link itself is what is kept";
    ASSERT_TRUE(save("the new list").ok());
    EXPECT_EQ(read_file(home.saved_list()), "the new list");
    EXPECT_FALSE(fs::is_symlink(home.saved_list()));

    EXPECT_EQ(fs::symlink_status(target).type(), type) << "the target stays where it was";
    if (type == fs::file_type::directory) {
      EXPECT_EQ(read_file(target / "letter.odt"), "the user's letter");
    }
    EXPECT_EQ(folder_names(home.root()),
              (std::set<std::string>{"Documents", "elsewhere", home.folder().filename().string()}));
  }
}

// A list kept behind a link is staged beside its target under a name no file has: the target's extension is
// kept, a file of the user's with the staging name is never removed or written, and the target keeps its mode.
TEST_F(LinkedListTest, AFollowedLinksTargetKeepsItsModeAndNoFileOfTheUsersIsRemoved) {
  const fs::path lists = home.root() / "lists";
  fs::create_directories(lists);
  fs::permissions(lists, fs::perms(0755));
  const fs::path todo = lists / "todo.txt";
  write_file(todo, "the list as text");
  fs::permissions(todo, fs::perms(0644));
  // Files of the user's under the names a staging file could take.
  write_file(lists / "todo.json.tmp", "the user's own file");
  write_file(lists / "todo.txt.tmp", "another file of the user's");
  fs::create_symlink(todo, home.saved_list());

  auto loaded = load();
  ASSERT_TRUE(loaded.ok() && loaded.value()) << (loaded.ok() ? "null" : loaded.error());
  for (const char* text : {"first change", "second change"}) {
    auto saved = save(text);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_FALSE(saved.value());
  }
  EXPECT_EQ(read_file(todo), "second change");
  EXPECT_EQ(fs::status(todo).permissions() & fs::perms::mask, fs::perms(0644)) << "the target's mode is kept";
  EXPECT_EQ(read_file(lists / "todo.json.tmp"), "the user's own file");
  EXPECT_EQ(read_file(lists / "todo.txt.tmp"), "another file of the user's");
  EXPECT_EQ(folder_names(lists), (std::set<std::string>{"todo.txt", "todo.json.tmp", "todo.txt.tmp"}));
  EXPECT_TRUE(fs::is_symlink(home.saved_list()));
}

}  // namespace
}  // namespace store
