// The shipped executable itself (not the in-process harness) under Xvfb with openbox and a temporary
// XDG_DATA_HOME: closing its window, its persistent local storage across restarts, and the printer's native
// menu on a real right-click. The page's local storage is seeded by this test binary in a child process of its
// own that runs the application in-process (--seed-local-storage), as a browser-era run would have left it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "host/testing/shipped_program.h"
#include "host/testing/start_program.h"
#include "shell/testing/harness.h"
#include "store/testing/saved_files.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;
using shell::testing::eventually;
using shell::testing::run_command;
using store::testing::data_folder;
using store::testing::read_file;
using store::testing::saved_item_texts;
using store::testing::saved_json;
using store::testing::saved_list;

constexpr char kMarker[] = "left in local storage";

bool saved_texts_contain(const std::string& text) { return std::ranges::count(saved_item_texts(), text) > 0; }

fs::path local_storage_folder() { return data_folder() / "webview" / "localstorage"; }

// Whether the engine has written `text` (it keeps values as UTF-16) to its local-storage files.
bool local_storage_holds(const std::string& text) {
  std::string utf16;
  for (char c : text) utf16 += {c, '\0'};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(local_storage_folder(), error)) {
    if (read_file(entry.path()).find(utf16) != std::string::npos) return true;
  }
  return false;
}

// A point on the printer bar, relative to the window: written by the seeding run, which lays the same page out
// in the same window.
struct Point {
  int x = 0;
  int y = 0;
};
std::optional<Point> g_printer_bar;

// --seed-local-storage: the application in-process, its page given a browser-era list in local storage; prints
// "printer-bar X Y" and ends after the window is closed.
int seed_local_storage() {
  auto started = host::testing::start_program();
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 2;
  }
  auto h = std::move(started).value();
  if (!h->wait_for_page("tillet")) return 3;
  const bool ready = h->pump_until(
      [&] {
        auto found = h->eval("tillet", "return !!document.querySelector(\"[aria-label='Add an item']\");");
        return found && found.value() == true;
      },
      20s);
  if (!ready) return 4;
  // The page shows its list before its start-up load is done, and that load moves a list it finds in local
  // storage into its file: a list put there earlier would be moved by this run itself. The load is done once the
  // page has saved its first list.
  if (!h->pump_until([] { return saved_texts_contain("book the dentist"); }, 20s)) return 9;
  // Beside the buttons, on the bar itself.
  auto point = h->eval("tillet", R"(
    const bar = document.querySelector('.printer').getBoundingClientRect();
    for (let x = bar.x + 8; x < bar.right; x += 4) {
      const y = bar.y + bar.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (hit && hit.closest('.printer') && !hit.closest('button')) return [Math.round(x), Math.round(y)];
    }
    return null;)");
  if (!point || !point.value().is_array()) return 5;
  const std::string list =
      R"({"version":1,"tillet":{"id":"4242","startedAt":"2030-01-01T08:00:00.000Z","celebrated":false,"items":[)"
      R"({"id":"b1","text":")" +
      std::string(kMarker) +
      R"(","done":false,"createdAt":"2030-01-01T08:00:00.000Z","completedAt":null}]},)"
      R"("celebrating":false,"archive":[],"past":[],"folded":false})";
  auto stored = h->eval("tillet", "localStorage.setItem('tillet.state.v1', " + Json(list).dump() +
                                      "); return localStorage.getItem('tillet.state.v1');");
  if (!stored || stored.value() != Json(list)) return 6;
  h->close_window("tillet");
  if (!h->pump_until([&] { return h->ended(); }, 20s)) return 7;
  // The engine writes local storage to disk when the page goes, from its own process: wait for it here.
  if (!h->pump_until([] { return local_storage_holds(kMarker); }, 20s)) return 8;
  h.reset();
  std::printf("printer-bar %d %d\n", point.value()[0].get<int>(), point.value()[1].get<int>());
  return 0;
}

class RealProgram : public ::testing::Test {
 protected:
  // Starts the shipped executable and waits for its window.
  void start() {
    const auto found = program_.start();
    ASSERT_TRUE(found) << "the program did not start or its window did not appear";
    window_ = found->xid;
    origin_ = {found->x, found->y};
  }

  // Closes the window as a user does with the window manager's key, and gives the program's exit status. The key
  // is pressed again while the program runs on: a loaded machine may map the window before the manager takes it.
  std::optional<int> close_and_wait() {
    std::string sent;
    for (int attempt = 0; attempt < 4; ++attempt) {
      sent = run_command("xdotool windowactivate --sync " + std::to_string(window_) + " key alt+F4 2>&1").out;
      if (const auto status = program_.wait_exit(5s)) return status;
    }
    ADD_FAILURE() << "the program still runs after its window was closed: " << sent;
    return std::nullopt;
  }

  int visible_windows() {
    const auto out = run_command("xdotool search --onlyvisible --class quillet 2>/dev/null | wc -l");
    return out.status == 0 ? std::atoi(out.out.c_str()) : 0;
  }

  host::testing::ShippedProgram program_{QUILLET_PROGRAM};
  unsigned long window_ = 0;
  Point origin_;
};

TEST_F(RealProgram, A_ALocalStorageListOfAnEarlierRunIsMovedInAndClosingTheWindowEndsWith0) {
  const auto seeded = run_command("'" + fs::read_symlink("/proc/self/exe").string() + "' --seed-local-storage");
  ASSERT_EQ(seeded.status, 0) << seeded.out;
  Point bar;
  ASSERT_EQ(std::sscanf(seeded.out.c_str(), "printer-bar %d %d", &bar.x, &bar.y), 2) << seeded.out;
  g_printer_bar = bar;
  fs::remove(saved_list());

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(eventually([] { return saved_texts_contain(kMarker); }, 20s))
      << "the program did not find the list in the page's local storage: " << read_file(saved_list());
  EXPECT_EQ(close_and_wait(), std::optional<int>(0));
}

TEST_F(RealProgram, B_TheRemovalFromLocalStorageOutlivesTheProgram) {
  fs::remove(saved_list());
  ASSERT_NO_FATAL_FAILURE(start());
  // A first run again (the samples): the program removed the browser-era list for good.
  ASSERT_TRUE(eventually([] { return saved_texts_contain("book the dentist"); }, 20s)) << read_file(saved_list());
  EXPECT_FALSE(saved_texts_contain(kMarker));
  EXPECT_EQ(close_and_wait(), std::optional<int>(0));
}

TEST_F(RealProgram, C_TheNativeMenuOnThePrinterBarFoldsTheList) {
  ASSERT_TRUE(g_printer_bar.has_value());
  // The page saves its first list once it stands: then it takes the right-click.
  fs::remove(saved_list());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(eventually([] { return saved_texts_contain("book the dentist"); }, 20s)) << read_file(saved_list());
  ASSERT_EQ(saved_json().value("folded", true), false);
  const int before = visible_windows();
  const auto click = run_command("xdotool mousemove --sync " + std::to_string(origin_.x + g_printer_bar->x) + " " +
                                 std::to_string(origin_.y + g_printer_bar->y) + " sleep 0.2 click 3");
  ASSERT_EQ(click.status, 0);
  ASSERT_TRUE(eventually([&] { return visible_windows() > before; }, 20s)) << "no menu popped up";
  const auto shot = shell::testing::output_dir() / "real-program-printer-menu.png";
  (void)run_command("import -window root '" + shot.string() + "'");
  ASSERT_EQ(run_command("xdotool key Down Return").status, 0);
  EXPECT_TRUE(eventually([] { return saved_json().value("folded", false) == true; }, 20s))
      << "picking the first entry did not fold the list: " << read_file(saved_list()) << " " << shot;
  EXPECT_TRUE(eventually([&] { return visible_windows() == before; }, 20s)) << "the menu stayed open";
  EXPECT_EQ(close_and_wait(), std::optional<int>(0));
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--seed-local-storage") return host::seed_local_storage();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
