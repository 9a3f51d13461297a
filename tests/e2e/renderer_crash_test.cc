// The shipped executable under Xvfb with openbox, its page's renderer process killed: the page comes back with
// the saved list and takes clicks, a second start brings that working window forward, and a renderer that keeps
// ending ends the program with a message instead of reloading forever. Where the tick boxes lie in the window
// is measured first by this test binary in a child process of its own that lays the same list out in-process
// (--tick-points).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
using store::testing::read_file;
using store::testing::saved_items;
using store::testing::saved_list;

const std::vector<std::string> kItems = {"water the ferns", "call the plumber", "return the drill"};

std::string now_iso() {
  char text[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&now));
  return text;
}

// A list of this day with the three items open, written as the program would have left it.
void write_saved_list() {
  const std::string started = now_iso();
  Json items = Json::array();
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    items.push_back({{"id", "it" + std::to_string(i)},
                     {"text", kItems[i]},
                     {"done", false},
                     {"createdAt", started},
                     {"completedAt", nullptr}});
  }
  const Json list = {{"version", 1},
                     {"tillet", {{"id", "5150"}, {"startedAt", started}, {"celebrated", false}, {"items", items}}},
                     {"celebrating", false},
                     {"archive", Json::array()},
                     {"past", Json::array()},
                     {"folded", false}};
  store::testing::write_file(saved_list(), list.dump());
}

bool item_done(const std::string& text) {
  for (const Json& item : saved_items()) {
    if (item.value("text", "") == text) return item.value("done", false);
  }
  return false;
}

// The saved list's inode: the program replaces the file whole, so a new inode is a new save.
ino_t saved_inode() {
  struct stat info {};
  return ::stat(saved_list().c_str(), &info) == 0 ? info.st_ino : 0;
}

// The live web-page renderer processes whose parent is `parent`.
std::set<pid_t> renderers_of(pid_t parent) {
  std::set<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z' && comm.rfind("WebKitWebProces", 0) == 0) found.insert(std::stoi(name));
  }
  return found;
}

struct Point {
  int x = 0;
  int y = 0;
};

// --tick-points: the application in-process on the saved list; prints "tick X Y" for each open item's tick box
// (window pixels, in list order) once the paper has settled, and ends after closing the window.
int print_tick_points() {
  auto started = host::testing::start_program();
  if (!started) return 2;
  auto h = std::move(started).value();
  if (!h->wait_for_page("tillet", 30s) || !h->wait_for_drawn("tillet", 30s)) return 3;
  Json points;
  const bool settled = h->pump_until(
      [&] {
        auto found = h->eval("tillet", R"(
      const boxes = [...document.querySelectorAll('[aria-label="Mark done"]')];
      if (boxes.length !== )" + std::to_string(kItems.size()) +
                                           R"() return null;
      const points = [];
      for (const b of boxes) {
        for (let e = b; e; e = e.parentElement) {
          if (e.getAnimations().some((a) => a.pending || a.playState === 'running')) return null;
        }
        const r = b.getBoundingClientRect();
        const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
        if (!b.contains(document.elementFromPoint(x, y))) return null;
        points.push([x, y]);
      }
      return points;)");
        if (!found || !found.value().is_array()) return false;
        points = found.value();
        return true;
      },
      30s);
  if (!settled) return 4;
  h->close_window("tillet");
  (void)h->pump_until([&] { return h->ended(); }, 20s);
  h.reset();
  for (const Json& p : points) std::printf("tick %d %d\n", p[0].get<int>(), p[1].get<int>());
  return 0;
}

class RendererCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(store::testing::data_folder());
    write_saved_list();
    const auto measured = run_command("'" + fs::read_symlink("/proc/self/exe").string() + "' --tick-points");
    ASSERT_EQ(measured.status, 0) << measured.out;
    std::istringstream lines(measured.out);
    for (std::string line; std::getline(lines, line);) {
      Point p;
      if (std::sscanf(line.c_str(), "tick %d %d", &p.x, &p.y) == 2) ticks_.push_back(p);
    }
    ASSERT_EQ(ticks_.size(), kItems.size()) << measured.out;
    write_saved_list();
  }

  // Starts the shipped executable (standard error into a file) and waits for its window and its first save.
  void start() {
    const ino_t before = saved_inode();
    // In the display runner's own temporary folder: runs side by side do not share it.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    stderr_path_ = (cache ? fs::path(cache) : fs::temp_directory_path()) / "renderer-crash-stderr.txt";
    host::testing::ShippedStart how;
    how.stderr_file = stderr_path_;
    const auto found = program_.start(how);
    ASSERT_TRUE(found) << "the program did not start or its window did not appear";
    window_ = found->xid;
    origin_ = {found->x, found->y};
    ASSERT_TRUE(eventually([&] { return saved_inode() != before; }, 30s)) << "the page never saved its list";
  }

  // Kills the program's renderer with SIGKILL and gives its pid.
  pid_t kill_renderer(const std::set<pid_t>& not_these = {}) {
    pid_t victim = 0;
    eventually(
        [&] {
          for (pid_t p : renderers_of(program_.pid())) {
            if (!not_these.contains(p)) victim = p;
          }
          return victim != 0;
        },
        30s);
    EXPECT_NE(victim, 0) << "no renderer process of the program";
    if (victim != 0) kill(victim, SIGKILL);
    return victim;
  }

  // Points the mouse at the item's tick box, then clicks once the cursor watcher has had its turn.
  void click_tick(std::size_t item) {
    const Point p{origin_.x + ticks_[item].x, origin_.y + ticks_[item].y};
    ASSERT_EQ(run_command("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)).status, 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(run_command("xdotool click 1").status, 0);
  }

  // Ticks the item by a real click. The page may still be printing its paper out, which takes no clicks: a
  // click that changed nothing is made again.
  bool tick(std::size_t item) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      click_tick(item);
      if (eventually([&] { return item_done(kItems[item]); }, 4s)) return true;
    }
    return false;
  }

  void screenshot(const std::string& name) {
    (void)run_command("import -window root '" + (shell::testing::output_dir() / name).string() + "'");
  }

  host::testing::ShippedProgram program_{QUILLET_PROGRAM};
  unsigned long window_ = 0;
  Point origin_;
  std::vector<Point> ticks_;
  fs::path stderr_path_;
};

TEST_F(RendererCrash, AKilledRendererBringsThePageBackWithTheListAndASecondStartShowsThatWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(tick(0)) << "the first item could not be ticked before the renderer was killed";

  // Over a transparent corner the page switches pass-through on: the kill finds the window letting the mouse
  // through.
  (void)run_command("xdotool mousemove " + std::to_string(origin_.x + 440) + " " + std::to_string(origin_.y + 840) +
                    " sleep 0.2 mousemove " + std::to_string(origin_.x + 445) + " " + std::to_string(origin_.y + 845) +
                    " sleep 0.5");
  const ino_t before = saved_inode();
  const pid_t killed = kill_renderer();
  ASSERT_NE(killed, 0);
  EXPECT_TRUE(eventually([&] { return saved_inode() != before; }, 30s))
      << "the page did not come back: it saves the list it loads";
  EXPECT_TRUE(item_done(kItems[0])) << "the list came back without the tick made before: " << read_file(saved_list());
  EXPECT_TRUE(tick(1)) << "a click on the reloaded page's second tick box did nothing: " << read_file(saved_list());
  screenshot("renderer-crash-after-reload.png");
  EXPECT_EQ(kill(program_.pid(), 0), 0) << "the program ended";

  // A second start hands over to this window, which still takes clicks.
  const auto second = run_command("timeout 30 '" + std::string(QUILLET_PROGRAM) + "' 2>&1");
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(kill(program_.pid(), 0), 0) << "the program ended";
  EXPECT_TRUE(eventually(
      [&] {
        const auto active = run_command("xprop -root _NET_ACTIVE_WINDOW | sed -n 's/^.*# //p'").out;
        return !active.empty() && std::stoul(active, nullptr, 16) == window_;
      },
      20s))
      << "the window did not come forward";
  EXPECT_TRUE(tick(2)) << "after the second start the window took no click: " << read_file(saved_list());
  screenshot("renderer-crash-after-second-start.png");
  EXPECT_EQ(run_command("cat '" + stderr_path_.string() + "'").out, "");
}

TEST_F(RendererCrash, ARendererThatKeepsEndingEndsTheProgramWithOneLineOnStandardError) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::set<pid_t> killed;
  std::optional<int> status;
  for (int round = 0; round < 3 && !status; ++round) {
    const pid_t victim = kill_renderer(killed);
    ASSERT_NE(victim, 0) << "after " << round << " kills";
    killed.insert(victim);
    status = program_.wait_exit(round < 2 ? 1s : 20s);
    if (status) {
      EXPECT_EQ(round, 2) << "the program ended after " << round + 1 << " kills";
    }
  }
  ASSERT_TRUE(status) << "the program still runs after its renderer ended three times in quick succession";
  EXPECT_EQ(*status, 101) << "-1: a signal ended it";
  const std::string message = read_file(stderr_path_);
  EXPECT_NE(message.find("renderer"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_TRUE(message.ends_with('\n')) << message;
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--tick-points") return host::print_tick_points();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
