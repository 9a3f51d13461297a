// The program's page in the real web view against faults of the saved list: a disk that fills up, a data
// folder that cannot be written or is deleted while running, a list edited by hand into invalid JSON between
// runs, a 10 MB list, and markup in stored item texts. Nothing may be lost, and the user is told.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/testing/start_program.h"
#include "mount_point.h"
#include "shell/testing/harness.h"
#include "store/testing/saved_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;
using shell::testing::Harness;
using store::testing::read_file;

using store::testing::kSaveFailed;
using store::testing::write_file;

// The program as run_app starts it, waited for until its page has loaded.
std::unique_ptr<Harness> start_program() {
  // Starts the program through the host's test starter. A failed start is recorded as a test
  // failure with its error text and gives nullptr, which start() then rejects with its own
  // assertion.
  auto harness = host::testing::start_program();
  EXPECT_TRUE(harness.ok()) << (harness.ok() ? "" : harness.error());
  if (!harness) return nullptr;
  // This is only an expectation. A page that never loads still hands the harness back, and the
  // later waits then fail with the page's state dumped.
  EXPECT_TRUE(harness.value()->wait_for_page("tillet"));
  return std::move(harness).value();
}

// The rows' texts and ticks and the notice, as the user sees them.
constexpr char kReadPage[] = R"(
  const rows = [...document.querySelectorAll('.row[role="listitem"]')].map((row) => ({
    text: row.querySelector('.row-text')?.textContent ?? null,
    done: row.querySelector('.box')?.getAttribute('data-done') === 'true',
  }));
  const notice = document.querySelector('.notice span');
  return { rows, notice: notice ? notice.textContent : null };
)";

// Each test gets a fixture that starts the program itself and may mount over the data folder.
// TearDown undoes both.
class PageFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The folder and saved-list paths below come from the data home. The tests fill it, mount over
    // it and delete it, so the assertion insists on a set data home.
    ASSERT_TRUE(xdg && *xdg) << "run under the display runner, which gives a fresh data home";
    // The folder the program's identifier names.
    folder = store::testing::data_folder();
    saved = store::testing::saved_list();
  }

  // The program is closed before the mount is detached, so no save runs against the folder while
  // its tmpfs or read-only bind goes away.
  void TearDown() override {
    program.reset();
    mount.unmount();
  }

  void start() {
    program = start_program();
    ASSERT_TRUE(program);
  }

  // A failed eval gives an object holding only "error". Then ["rows"] and ["notice"] read as null,
  // so the wait predicates keep polling instead of throwing.
  Json page() {
    auto read = program->eval("tillet", kReadPage);
    return read ? read.value() : Json{{"error", read.error()}};
  }

  // Waits until the page shows rows (or a notice), and the start-up save has reached the file.
  void wait_for_first_save() {
    // Both conditions must hold at once: the saved file exists and at least one row is shown. The
    // failure message dumps what the page showed.
    ASSERT_TRUE(program->pump_until([&] { return fs::exists(saved) && !page()["rows"].empty(); }, 30s))
        << page().dump();
  }

  int done_in_file() {
    // The file is parsed without exceptions. Text that isn't valid JSON, or a file without the
    // current list, gives -1, which no wait target equals, so pumping continues.
    const auto parsed = Json::parse(read_file(saved), nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("tillet")) return -1;
    int done = 0;
    // Counts the ticked items of the current list only. An item with no "done" field counts as
    // open.
    for (const auto& item : parsed["tillet"]["items"]) done += item.value("done", false) ? 1 : 0;
    return done;
  }

  // Ticks the first open item, as a click on its box does.
  void tick_one() {
    auto clicked = program->eval("tillet", R"(
      const box = document.querySelector('.row .box[data-done="false"]');
      if (!box) return false;
      box.click();
      return true;
    )");
    // Fails when no open box was left or the script failed. The dump shows the rows at that
    // moment.
    ASSERT_TRUE(clicked.ok() && clicked.value() == true) << page().dump();
  }

  bool wait_for_notice(const std::string& start_of_text) {
    return program->pump_until(
        [&] {
          const Json shown = page()["notice"];
          // rfind(..., 0) can match only at position 0, so this is a prefix test. The notice may
          // carry an OS error text after the prefix.
          return shown.is_string() && shown.get<std::string>().rfind(start_of_text, 0) == 0;
        },
        10s);
  }

  fs::path folder;
  fs::path saved;
  hardening::MountPoint mount;
  std::unique_ptr<Harness> program;
};

TEST_F(PageFaults, FullDiskShowsTheNoticeKeepsTheOldListAndTheNextSaveSucceeds) {
  // The 4 MiB tmpfs is mounted over the data folder before the program starts, so its first save
  // lands on the small disk that fill_disk then fills.
  if (auto why = mount.tmpfs(folder, 4 * 1024 * 1024); !why.empty()) GTEST_SKIP() << "cannot mount: " << why;
  start();
  wait_for_first_save();
  const std::string before = read_file(saved);

  const fs::path filler = hardening::fill_disk(folder);
  tick_one();
  ASSERT_TRUE(wait_for_notice(kSaveFailed)) << page().dump();
  // The notice is kSaveFailed followed directly by the OS error text, errno 28 here.
  EXPECT_EQ(page()["notice"], std::string(kSaveFailed) + "No space left on device (os error 28)");
  // Pumps another 300 ms after the notice, so a late write to the file would show before the
  // comparison.
  program->pump_for(300ms);
  EXPECT_EQ(read_file(saved), before) << "the list on disk changed although the save failed";

  fs::remove(filler);
  tick_one();
  // Two ticks are expected: the one whose save failed and the new one. So the first tick stayed in
  // memory and went out with the later save.
  EXPECT_TRUE(program->pump_until([&] { return done_in_file() == 2; }, 10s))
      << "the save after space returned did not write both ticks: " << read_file(saved);
}

TEST_F(PageFaults, ReadOnlyDataFolderShowsTheNoticeAndTheListSurvives) {
  start();
  wait_for_first_save();
  const std::string before = read_file(saved);
  // The bind is made only after the first save, so a list file already exists to be kept.
  // Unmounting later makes the folder writable again under the running program.
  if (auto why = mount.read_only_bind(folder); !why.empty()) GTEST_SKIP() << "cannot mount: " << why;

  tick_one();
  ASSERT_TRUE(wait_for_notice(kSaveFailed)) << page().dump();
  // The same notice form, with errno 30 for the read-only file system.
  EXPECT_EQ(page()["notice"], std::string(kSaveFailed) + "Read-only file system (os error 30)");
  EXPECT_EQ(read_file(saved), before);

  mount.unmount();
  tick_one();
  EXPECT_TRUE(program->pump_until([&] { return done_in_file() == 2; }, 10s)) << read_file(saved);
}

TEST_F(PageFaults, DataFolderDeletedWhileRunningIsWrittenAgainByTheNextChange) {
  start();
  wait_for_first_save();
  // Deletes the whole data folder, saved file included, while the program still holds its list in
  // memory.
  fs::remove_all(folder);

  tick_one();
  // One tick in the file means the folder and file were written again. The null notice below means
  // no failure was shown for it.
  EXPECT_TRUE(program->pump_until([&] { return done_in_file() == 1; }, 10s)) << "no saved list came back";
  EXPECT_TRUE(page()["notice"].is_null()) << page().dump();
}

TEST_F(PageFaults, ListEditedIntoInvalidJsonBetweenRunsIsSetAsideWhole) {
  start();
  wait_for_first_save();
  tick_one();
  ASSERT_TRUE(program->pump_until([&] { return done_in_file() == 1; }, 10s));
  // Closes the program so that the edit falls between two runs.
  program.reset();

  // Edited by hand: a closing brace lost.
  std::string edited = read_file(saved);
  // read_file gives the whole file, so this drops its final character.
  edited.pop_back();
  write_file(saved, edited);

  start();
  ASSERT_TRUE(wait_for_notice("Couldn't read your saved list (it wasn't valid JSON). The old copy is kept at "))
      << page().dump();
  const std::string notice = page()["notice"].get<std::string>();
  // Skips the 9 characters of " kept at ", then cuts the notice's final character. For "... kept
  // at /d/x." this gives the path /d/x.
  const std::string kept_at = notice.substr(notice.find(" kept at ") + 9);
  const fs::path copy = kept_at.substr(0, kept_at.size() - 1);
  EXPECT_EQ(copy.parent_path(), folder);
  EXPECT_EQ(read_file(copy), edited) << "the set-aside copy is not the edited list";
  // Zero ticks: the fresh list that replaced the set-aside one, which had one tick, was saved.
  EXPECT_TRUE(program->pump_until([&] { return done_in_file() == 0; }, 10s))
      << "the fresh list was not saved: " << read_file(saved);
}

std::string iso_now() {
  char text[32];
  const std::time_t now = std::time(nullptr);
  // UTC time with the milliseconds fixed at .000, in the form used for createdAt and completedAt.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&now));
  return text;
}

Json item(const std::string& id, const std::string& text, bool done, const std::string& at) {
  // completedAt is null for an open item and the creation time for a done one.
  return {{"id", id}, {"text", text}, {"done", done}, {"createdAt", at}, {"completedAt", done ? Json(at) : Json()}};
}

Json state_with(const Json& items, const Json& archive) {
  const std::string at = iso_now();
  return {{"version", 1},
          {"tillet", {{"id", "4242"}, {"startedAt", at}, {"celebrated", false}, {"items", items}}},
          {"celebrating", false},
          {"archive", archive},
          {"past", Json::array()},
          {"folded", false}};
}

TEST_F(PageFaults, TenMegabyteListLoadsAndSavesWithoutAHang) {
  const std::string at = iso_now();
  Json archive = Json::array();
  const std::string long_text(200, 'w');
  std::size_t bytes = 0;
  // Adds archived lists of 9 done items with 200-character texts until their dumped sizes sum to
  // 10 MiB. Each list is a little under 3 KB, so some thousands are built.
  for (int t = 0; bytes < 10 * 1024 * 1024; ++t) {
    Json items = Json::array();
    for (int i = 0; i < 9; ++i) items.push_back(item("a" + std::to_string(t * 9 + i), long_text, true, at));
    // Archive ids cycle through 1000 to 9999 by t % 9000.
    Json tillet = {{"id", std::to_string(1000 + t % 9000)}, {"startedAt", at}, {"celebrated", true}, {"items", items}};
    bytes += tillet.dump().size();
    archive.push_back(std::move(tillet));
  }
  const Json state = state_with(Json::array(
                                    {item("k1", "water the plants", false, at), item("k2", "call the bank", true, at)}),
                                archive);
  write_file(saved, state.dump());
  // The loop counted only archived bytes. This checks that the whole file reached 10 MiB.
  ASSERT_GE(fs::file_size(saved), 10u * 1024 * 1024);

  start();
  // Waits for exactly the two current items as rows. The 60 s limit covers loading the large file.
  ASSERT_TRUE(program->pump_until([&] { return page()["rows"].size() == 2; }, 60s)) << page().dump();
  const Json shown = page();
  EXPECT_EQ(shown["rows"][0]["text"], "water the plants");
  EXPECT_EQ(shown["rows"][1]["done"], true);
  EXPECT_TRUE(shown["notice"].is_null()) << shown.dump();

  tick_one();
  // Two ticks: k2 was already done, and tick_one ticks k1, the only open box.
  EXPECT_TRUE(program->pump_until([&] { return done_in_file() == 2; }, 60s));
}

TEST_F(PageFaults, MarkupInStoredItemTextsShowsAsText) {
  const std::string at = iso_now();
  // Each text would add an element, run script or forge a notice if it were inserted as markup.
  const std::string texts[] = {
      R"(<img src="x" onerror="window.__injected = 1">)",
      R"(<b>bold</b> &amp; <i>more</i>)",
      R"(<script>window.__injected = 2</script>)",
      R"(</span><div class="notice">fake</div>)",
  };
  Json items = Json::array();
  for (int i = 0; i < 4; ++i) items.push_back(item("m" + std::to_string(i), texts[i], false, at));
  write_file(saved, state_with(items, Json::array()).dump());

  start();
  ASSERT_TRUE(program->pump_until([&] { return page()["rows"].size() == 4; }, 30s)) << page().dump();
  const Json shown = page();
  // textContent must equal the raw stored string, so entities such as &amp; stay as typed.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shown["rows"][i]["text"], texts[i]);
  auto injected = program->eval("tillet", R"(
    return {
      elements: document.querySelectorAll('.row img, .row b, .row i, .row script, .row div.notice').length,
      ran: window.__injected ?? null,
      notices: document.querySelectorAll('.notice').length,
    };
  )");
  ASSERT_TRUE(injected.ok()) << injected.error();
  // Checks three things: no injected elements inside rows, no script side effect on window, and no
  // notice at all, forged or real.
  EXPECT_EQ(injected.value(), (Json{{"elements", 0}, {"ran", nullptr}, {"notices", 0}}));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
