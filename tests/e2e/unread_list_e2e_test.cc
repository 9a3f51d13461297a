// A saved list that the program could not read, or that was changed on disk while it ran, end to end: the real
// application, page and store in a real window under Xvfb with openbox and xcompmgr, driven by real key presses.
// An unreadable list is left in place at start and set aside, byte for byte, before the first change is saved
// over it; when setting it aside fails (through the store's file-system seam: root ignores permission bits),
// nothing is saved until a later change can. A list edited by hand meanwhile is kept beside the list before the
// next change replaces it, and the notice says where. Each case runs in a process and a fresh data home of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/dispatch_command.h"
#include "host/testing/start_program.h"
#include "shell/testing/harness.h"
#include "shell/testing/pass_through_files.h"
#include "store/saved_list_store.h"
#include "store/testing/saved_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;
using shell::testing::Harness;
using store::testing::data_folder;
using store::testing::kSaveFailed;
using store::testing::read_file;
using store::testing::saved_item_texts;
using store::testing::saved_list;
using store::testing::saved_version;

// A list the page would show, but for the Latin-1 "é" (one byte, 0xE9) in its item's text.
const std::string kLatin1List =
    "{\"version\":1,\"tillet\":{\"id\":\"4242\",\"startedAt\":\"2030-01-01T08:00:00.000Z\",\"celebrated\":false,"
    "\"items\":[{\"id\":\"k1\",\"text\":\"caf\xE9 au lait\",\"done\":false,\"createdAt\":\"2030-01-01T08:00:00.000Z\","
    "\"completedAt\":null}]},\"celebrating\":false,\"archive\":[],\"past\":[],\"folded\":false}";

// The real calls, except that reading the saved list and moving it aside fail with EACCES while asked to, as
// they do for a user without the permission.
class DeniedFiles final : public shell::testing::PassThroughFiles {
 public:
  std::atomic<bool> deny_read{false};
  std::atomic<bool> deny_set_aside{false};

  int openat(int folder, const char* name, int flags, mode_t mode) override {
    if (deny_read && (flags & O_ACCMODE) == O_RDONLY && !(flags & O_DIRECTORY) && is_saved_list(folder, name)) {
      errno = EACCES;
      return -1;
    }
    return real().openat(folder, name, flags, mode);
  }
  int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) override {
    if (deny_set_aside && is_saved_list(from_folder, from)) {
      errno = EACCES;
      return -1;
    }
    return real().renameat2(from_folder, from, to_folder, to, flags);
  }

 private:
  // The name in the folder is the saved list: the same file the test's path names.
  static bool is_saved_list(int folder, const char* name) {
    struct stat at {
    }, list{};
    return std::string(name) == "tillet.json" && ::fstat(folder, &at) == 0 &&
           ::stat(saved_list().parent_path().c_str(), &list) == 0 && at.st_dev == list.st_dev &&
           at.st_ino == list.st_ino;
  }
};

DeniedFiles g_denied;

// The program's handler, with reading and setting aside the saved list going through the denying file system.
bool dispatch_with_denials(shell::CommandRequest request) {
  // A store of its own for these two, remembering nothing: the program's registered one does the saves.
  store::SavedListStore store(g_denied);
  if (request.name == "load_state") {
    auto loaded = store.load(*request.app);
    if (!loaded) {
      request.reply(shell::Reply::failure(loaded.error()));
    } else {
      request.reply(loaded.value() ? shell::Reply::success(*loaded.value()) : shell::Reply::success(nullptr));
    }
    return true;
  }
  if (request.name == "quarantine_state") {
    auto path = store.quarantine(*request.app);
    request.reply(path ? shell::Reply::success(path.value()) : shell::Reply::failure(path.error()));
    return true;
  }
  return host::dispatch_command(std::move(request));
}

void write_saved_list(const std::string& bytes) { store::testing::write_file(saved_list(), bytes); }

std::vector<fs::path> set_aside_copies() {
  std::vector<fs::path> copies;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(data_folder(), error)) {
    if (entry.path().filename().string().rfind("tillet.corrupt.", 0) == 0) copies.push_back(entry.path());
  }
  return copies;
}

class UnreadList : public ::testing::Test {
 protected:
  void start(shell::Builder builder) {
    auto started = host::testing::start_program(std::move(builder));
    ASSERT_TRUE(started.ok()) << started.error();
    h_ = std::move(started).value();
    ASSERT_TRUE(h_->wait_for_page("tillet", 30s));
    ASSERT_TRUE(h_->wait_for_drawn("tillet", 30s));
  }

  std::string notice() {
    auto text = h_->eval("tillet", "return document.querySelector('.notice span')?.textContent ?? null;");
    return text && text.value().is_string() ? text.value().get<std::string>() : "";
  }

  bool wait_for_notice(const std::regex& pattern, std::smatch* match = nullptr) {
    return h_->pump_until(
        [&] {
          shown_ = notice();
          std::smatch m;
          const bool found = std::regex_match(shown_, m, pattern);
          if (found && match) *match = m;
          return found;
        },
        30s);
  }

  shell::testing::CommandOutput run_pumping(const std::string& command) {
    auto done = std::async(std::launch::async, [command] { return shell::testing::run_command(command); });
    h_->pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
    return done.get();
  }

  // Real key presses, once the window has the keyboard focus.
  void press(const std::string& xdotool_keys) {
    const std::string window = std::to_string(h_->xid("tillet"));
    ASSERT_TRUE(h_->pump_until(
        [&] {
          (void)run_pumping("xdotool windowactivate --sync " + window + " 2>/dev/null");
          auto focused = h_->eval("tillet", "return document.hasFocus();");
          return focused && focused.value() == true;
        },
        30s))
        << "the window never took the keyboard focus";
    ASSERT_EQ(run_pumping("xdotool " + xdotool_keys).status, 0) << xdotool_keys;
  }

  // Types an item into the composer, as the keyboard does once the composer has the focus.
  void add_item(const std::string& text) {
    auto focused = h_->eval("tillet",
                            "const c = document.querySelector(\"[aria-label='Add an item']\");"
                            "c.focus(); return document.activeElement === c;");
    ASSERT_TRUE(focused && focused.value() == true);
    press("type --delay 30 '" + text + "'");
    press("key Return");
  }

  bool row_shown(const std::string& text) {
    auto found = h_->eval("tillet",
                          "return [...document.querySelectorAll('.row .row-text')].some((r) => "
                          "r.textContent === " +
                              Json(text).dump() + ");");
    return found && found.value() == true;
  }

  // The notice bar's box in the page: x, y, width, height.
  std::vector<int> notice_box() {
    auto box = h_->eval("tillet",
                        "const r = document.querySelector('.notice')?.getBoundingClientRect();"
                        "if (!r) return null;"
                        "return [Math.ceil(r.x), Math.ceil(r.y), Math.floor(r.width), Math.floor(r.height)];");
    if (!box || !box.value().is_array()) return {};
    return box.value().get<std::vector<int>>();
  }

  // Whether the screen shows the notice bar where the page lays it out now: its dark ground down both inner
  // edges of the whole box (past the rounded corners) and its light text inside. A frame not yet painted
  // shows the box's old contents. The last screenshot is kept in the test output folder.
  bool notice_bar_on_screen(const std::string& shot_name, std::string* why) {
    const std::vector<int> box = notice_box();
    if (box.size() != 4) return (*why = "no notice bar in the page", false);
    int wx = 0, wy = 0;
    gtk_window_get_position(h_->gtk_window("tillet"), &wx, &wy);
    const int w = box[2], h = box[3];
    const fs::path shot = shell::testing::output_dir() / shot_name;
    const auto grabbed = run_pumping("import -window root '" + shot.string() + "' && convert '" + shot.string() +
                                     "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                     std::to_string(wx + box[0]) + "+" + std::to_string(wy + box[1]) +
                                     " +repage -depth 8 ppm:-");
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    if (grabbed.status != 0 || grabbed.out.rfind(header, 0) != 0) return (*why = "no screenshot", false);
    const auto pixel = [&](int x, int y) {
      const std::size_t at = header.size() + 3 * (static_cast<std::size_t>(y) * w + x);
      return std::array<int, 3>{static_cast<unsigned char>(grabbed.out[at]),
                                static_cast<unsigned char>(grabbed.out[at + 1]),
                                static_cast<unsigned char>(grabbed.out[at + 2])};
    };
    const auto dark = [](std::array<int, 3> p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; };
    const auto light = [](std::array<int, 3> p) { return p[0] > 190 && p[1] > 180 && p[2] > 160; };
    for (int y = 10; y < h - 10; ++y) {
      if (!dark(pixel(4, y)) || !dark(pixel(w - 5, y))) {
        return (*why = "the bar's ground is missing at row " + std::to_string(y) + " of " + std::to_string(h), false);
      }
    }
    int lit = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) lit += light(pixel(x, y));
    }
    if (lit < 40) return (*why = "no text on the bar", false);
    return true;
  }

  std::unique_ptr<Harness> h_;
  std::string shown_;
};

TEST_F(UnreadList, ANonUtf8ListSurvivesTheFirstChangeUnderTheNameTheNoticeGives) {
  write_saved_list(kLatin1List);
  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  ASSERT_TRUE(wait_for_notice(std::regex(
      R"(Couldn't open your saved list: stream did not contain valid UTF-8\. Nothing has been changed on disk\.)")))
      << shown_;
  const std::vector<int> first_bar = notice_box();
  ASSERT_EQ(first_bar.size(), 4u);
  h_->pump_for(500ms);
  EXPECT_EQ(read_file(saved_list()), kLatin1List) << "the start wrote over the list it could not read";

  ASSERT_NO_FATAL_FAILURE(press("key ctrl+n"));
  std::smatch m;
  ASSERT_TRUE(wait_for_notice(
      std::regex(R"(Couldn't read your saved list \(stream did not contain valid UTF-8\)\. The old copy is kept at )"
                 R"((\S+/tillet\.corrupt\.\d+\.json)\.)"),
      &m))
      << shown_;
  const fs::path copy = m[1].str();
  EXPECT_EQ(copy.parent_path(), data_folder());
  EXPECT_EQ(read_file(copy), kLatin1List) << "the set-aside copy is not the original bytes";
  EXPECT_EQ(set_aside_copies(), std::vector<fs::path>{copy});
  EXPECT_TRUE(h_->pump_until([] { return saved_version() == 1; }, 30s))
      << "the change was not saved in the list's place: " << read_file(saved_list());

  // The notice is on the screen as the page lays it out: the longer text makes a taller bar than the one
  // shown at start, so a frame left from before cannot pass for it.
  const std::vector<int> bar = notice_box();
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_GT(bar[3], first_bar[3]);
  std::string why;
  EXPECT_TRUE(h_->pump_until([&] { return notice_bar_on_screen("unread-list-set-aside-notice.png", &why); }, 20s))
      << why;
}

TEST_F(UnreadList, AFailedSetAsideSavesNothingAndTheNextChangeSetsTheListAsideThenSaves) {
  const std::string original =
      R"({"version":1,"tillet":{"id":"4242","startedAt":"2030-01-01T08:00:00.000Z","celebrated":false,)"
      R"("items":[]},"celebrating":false,"archive":[],"past":[],"folded":false,"mine":"unseen"})";
  write_saved_list(original);
  g_denied.deny_read = true;
  g_denied.deny_set_aside = true;
  shell::Builder builder = host::program_builder();
  builder.invoke_handler(&dispatch_with_denials);
  ASSERT_NO_FATAL_FAILURE(start(std::move(builder)));
  ASSERT_TRUE(wait_for_notice(std::regex(
      R"(Couldn't open your saved list: Permission denied \(os error 13\)\. Nothing has been changed on disk\.)")))
      << shown_;

  ASSERT_NO_FATAL_FAILURE(add_item("kept in the window"));
  ASSERT_TRUE(wait_for_notice(std::regex(std::string(kSaveFailed) + R"(Permission denied \(os error 13\))"))) << shown_;
  EXPECT_TRUE(row_shown("kept in the window"));
  h_->pump_for(500ms);
  EXPECT_EQ(read_file(saved_list()), original);
  EXPECT_TRUE(set_aside_copies().empty());
  EXPECT_FALSE(fs::exists(data_folder() / "tillet.json.tmp")) << "a save was begun";

  // The list still cannot be read, but it can be moved aside now.
  g_denied.deny_set_aside = false;
  ASSERT_NO_FATAL_FAILURE(add_item("and the next"));
  std::smatch m;
  ASSERT_TRUE(wait_for_notice(
      std::regex(R"(Couldn't read your saved list \(Permission denied \(os error 13\)\)\. The old copy is kept at )"
                 R"((\S+/tillet\.corrupt\.\d+\.json)\.)"),
      &m))
      << shown_;
  EXPECT_EQ(read_file(m[1].str()), original);
  const std::vector<std::string> both = {"kept in the window", "and the next"};
  EXPECT_TRUE(h_->pump_until([&] { return saved_item_texts() == both; }, 30s)) << read_file(saved_list());
}

// A value nested 50,000 deep parses, but the page cannot write it back: the first save used to throw and take
// the whole page down, leaving a transparent, blank window. It is an unreadable list now: set aside, with its
// notice on the screen, and the page takes changes.
TEST_F(UnreadList, AListNestedTooDeepToWriteBackIsSetAsideAndThePageStaysInUse) {
  const std::string deep =
      R"({"version":1,"tillet":{"id":"4242","startedAt":"2030-01-01T08:00:00.000Z","celebrated":false,)"
      R"("items":[]},"celebrating":false,"archive":[],"past":[],"folded":false,"deep":)" +
      std::string(50000, '[') + std::string(50000, ']') + "}";
  write_saved_list(deep);
  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  std::smatch m;
  ASSERT_TRUE(wait_for_notice(std::regex(R"(Couldn't read your saved list \(unexpected contents\)\. )"
                                         R"(The old copy is kept at (\S+/tillet\.corrupt\.\d+\.json)\.)"),
                              &m))
      << shown_;
  EXPECT_EQ(read_file(m[1].str()), deep) << "the set-aside copy is not the original bytes";
  std::string why;
  EXPECT_TRUE(h_->pump_until([&] { return notice_bar_on_screen("unread-list-deep-notice.png", &why); }, 20s)) << why;

  ASSERT_NO_FATAL_FAILURE(add_item("after the deep list"));
  EXPECT_TRUE(h_->pump_until([] { return saved_item_texts() == std::vector<std::string>{"after the deep list"}; }, 30s))
      << read_file(saved_list()).substr(0, 300);
}

// A FIFO in the list's place used to hang the program in open() at start-up. It is refused at once as a list
// that cannot be opened, left in place, and set aside by the first change. Should a start hang on it all the
// same, a writer is opened on the FIFO after a while, so that the test fails instead of hanging.
TEST_F(UnreadList, AFifoInPlaceOfTheListIsRefusedAtOnceAndSetAsideByTheFirstChange) {
  fs::create_directories(data_folder());
  ASSERT_EQ(::mkfifo(saved_list().c_str(), 0600), 0);
  std::atomic<bool> settled{false};
  std::thread unblock([&] {
    for (int i = 0; i < 400 && !settled; ++i) std::this_thread::sleep_for(50ms);
    const int fd = ::open(saved_list().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  struct Join {
    std::atomic<bool>& settled;
    std::thread& thread;
    ~Join() {
      settled = true;
      thread.join();
    }
  } join{settled, unblock};

  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  ASSERT_TRUE(wait_for_notice(
      std::regex(R"(Couldn't open your saved list: not a regular file\. Nothing has been changed on disk\.)")))
      << shown_;
  settled = true;
  h_->pump_for(500ms);
  EXPECT_TRUE(fs::is_fifo(saved_list())) << "the start changed what it could not read";

  ASSERT_NO_FATAL_FAILURE(press("key ctrl+n"));
  std::smatch m;
  ASSERT_TRUE(wait_for_notice(std::regex(R"(Couldn't read your saved list \(not a regular file\)\. )"
                                         R"(The old copy is kept at (\S+/tillet\.corrupt\.\d+\.json)\.)"),
                              &m))
      << shown_;
  EXPECT_TRUE(fs::is_fifo(m[1].str()));
  EXPECT_TRUE(h_->pump_until([] { return saved_version() == 1; }, 30s)) << read_file(saved_list());
}

// An item added to the list by hand while the program runs used to be gone without a trace after the next change
// in the window. The edited file is set aside whole before that change is saved, and the notice, on the screen,
// says where; the program's own saves before and after set nothing aside.
TEST_F(UnreadList, AListEditedByHandWhileTheProgramRunsIsKeptBesideItWithANotice) {
  const std::string on_disk =
      R"({"version":1,"tillet":{"id":"4242","startedAt":"2030-01-01T08:00:00.000Z","celebrated":false,)"
      R"("items":[]},"celebrating":true,"archive":[],"past":[],"folded":false})";
  write_saved_list(on_disk);
  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  // The start writes the list back (with the celebration off) and the first change is the program's own.
  ASSERT_TRUE(h_->pump_until([&] { return read_file(saved_list()) != on_disk && saved_version() == 1; }, 30s));
  ASSERT_NO_FATAL_FAILURE(add_item("typed in the window"));
  ASSERT_TRUE(h_->pump_until([] { return saved_item_texts() == std::vector<std::string>{"typed in the window"}; }, 30s))
      << read_file(saved_list());
  EXPECT_TRUE(set_aside_copies().empty());
  EXPECT_EQ(notice(), "");

  // An editor writes the list in place with one more item.
  Json edited = store::testing::saved_json();
  edited["tillet"]["items"].push_back({{"id", "byhand"},
                                       {"text", "added by hand"},
                                       {"done", false},
                                       {"createdAt", "2030-01-01T09:00:00.000Z"},
                                       {"completedAt", nullptr}});
  const std::string by_hand = edited.dump();
  write_saved_list(by_hand);

  ASSERT_NO_FATAL_FAILURE(add_item("and one more"));
  std::smatch m;
  ASSERT_TRUE(wait_for_notice(std::regex(R"(Your saved list was changed outside this window\. )"
                                         R"(That copy is kept at (\S+/tillet\.corrupt\.\d+\.json)\.)"),
                              &m))
      << shown_;
  const fs::path copy = m[1].str();
  EXPECT_EQ(copy.parent_path(), data_folder());
  EXPECT_EQ(read_file(copy), by_hand) << "the edited list is not kept whole";
  const std::vector<std::string> window_items = {"typed in the window", "and one more"};
  EXPECT_TRUE(h_->pump_until([&] { return saved_item_texts() == window_items; }, 30s)) << read_file(saved_list());
  std::string why;
  EXPECT_TRUE(h_->pump_until([&] { return notice_bar_on_screen("changed-list-notice.png", &why); }, 20s)) << why;

  ASSERT_NO_FATAL_FAILURE(add_item("after the notice"));
  EXPECT_TRUE(h_->pump_until([] { return saved_item_texts().size() == 3; }, 30s)) << read_file(saved_list());
  EXPECT_EQ(set_aside_copies(), std::vector<fs::path>{copy}) << "a save of the program's own set a list aside";
}

// Lists from other editors and from hands: a byte-order mark, a key given twice after a hand merge, a text far
// longer than the program writes, and a long text added by hand.

// The time now as the page writes it, so that a seeded tillet is today's and does not roll over.
std::string now_iso() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text.data();
}

// A list of today's tillet with `items_json` (the text of the key "items" and its value, which may be given
// twice) and nothing else but the page's own keys.
std::string list_with(const std::string& items_json) {
  const std::string now = now_iso();
  return R"({"version":1,"tillet":{"id":"4242","startedAt":")" + now + R"(","celebrated":false,)" + items_json +
         R"(},"celebrating":false,"archive":[],"past":[],"folded":false})";
}

std::string item_json(const std::string& id, const std::string& text) {
  return Json({{"id", id}, {"text", text}, {"done", false}, {"createdAt", now_iso()}, {"completedAt", nullptr}}).dump();
}

class HandMadeList : public UnreadList {
 protected:
  // The item rows' texts, without the composer's line.
  std::vector<std::string> rows() {
    auto texts = h_->eval(
        "tillet", "return [...document.querySelectorAll('.row:not(.composer) .row-text')].map((r) => r.textContent);");
    if (!texts || !texts.value().is_array()) return {};
    return texts.value().get<std::vector<std::string>>();
  }

  // How many pixels of the first row's text box on the screen are dark ink; the screenshot is kept.
  int ink_in_first_row(const std::string& shot_name) {
    auto box = h_->eval("tillet",
                        "const r = document.querySelector('.row:not(.composer) .row-text')?.getBoundingClientRect();"
                        "if (!r) return null;"
                        "return [Math.ceil(r.x), Math.ceil(r.y), Math.floor(r.width), Math.floor(r.height)];");
    if (!box || !box.value().is_array()) return -1;
    const auto b = box.value().get<std::vector<int>>();
    int wx = 0, wy = 0;
    gtk_window_get_position(h_->gtk_window("tillet"), &wx, &wy);
    const fs::path shot = shell::testing::output_dir() / shot_name;
    const auto grabbed = run_pumping("import -window root '" + shot.string() + "' && convert '" + shot.string() +
                                     "' -crop " + std::to_string(b[2]) + "x" + std::to_string(b[3]) + "+" +
                                     std::to_string(wx + b[0]) + "+" + std::to_string(wy + b[1]) +
                                     " +repage -depth 8 ppm:-");
    const std::string header = "P6\n" + std::to_string(b[2]) + " " + std::to_string(b[3]) + "\n255\n";
    if (grabbed.status != 0 || grabbed.out.rfind(header, 0) != 0) return -1;
    int ink = 0;
    for (std::size_t at = header.size(); at + 2 < grabbed.out.size(); at += 3) {
      const auto channel = [&](std::size_t i) { return static_cast<unsigned char>(grabbed.out[at + i]); };
      ink += channel(0) < 110 && channel(1) < 110 && channel(2) < 110;
    }
    return ink;
  }
};

TEST_F(HandMadeList, AListSavedWithAByteOrderMarkIsReadAndSavedWithout) {
  const std::string list = list_with(R"("items":[)" + item_json("k1", "written with a mark") + "]");
  write_saved_list("\xEF\xBB\xBF" + list);
  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  EXPECT_TRUE(h_->pump_until([&] { return rows() == std::vector<std::string>{"written with a mark"}; }, 30s))
      << "rows: " << rows().size() << ", notice: " << notice();
  ASSERT_NO_FATAL_FAILURE(add_item("and one more"));
  const std::vector<std::string> both = {"written with a mark", "and one more"};
  EXPECT_TRUE(h_->pump_until([&] { return saved_item_texts() == both; }, 30s)) << read_file(saved_list());
  EXPECT_EQ(read_file(saved_list()).rfind("{\"version\":1,", 0), 0u) << "a save wrote a byte-order mark";
  EXPECT_TRUE(set_aside_copies().empty());
  EXPECT_EQ(notice(), "");
}

// A hand merge gave "items" twice: the page shows the last, and the file, with the first, is kept aside whole
// before anything is saved over it.
TEST_F(HandMadeList, AListThatGivesItemsTwiceIsKeptAsideWholeWithANoticeBeforeTheFirstSave) {
  const std::string merged = list_with(R"("items":[)" + item_json("k1", "from the first list") + R"(],"items":[)" +
                                       item_json("k2", "from the second list") + "]");
  write_saved_list(merged);
  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  std::smatch m;
  ASSERT_TRUE(wait_for_notice(std::regex(R"(Your saved list gives "items" twice in one record, and only the last is )"
                                         R"(shown\. The list as it was is kept at (\S+/tillet\.corrupt\.\d+\.json)\.)"),
                              &m))
      << shown_;
  EXPECT_EQ(read_file(m[1].str()), merged) << "the set-aside copy is not the original bytes";
  EXPECT_EQ(set_aside_copies(), std::vector<fs::path>{fs::path(m[1].str())});
  EXPECT_EQ(rows(), std::vector<std::string>{"from the second list"});
  EXPECT_TRUE(
      h_->pump_until([] { return saved_item_texts() == std::vector<std::string>{"from the second list"}; }, 30s))
      << read_file(saved_list());
  std::string why;
  EXPECT_TRUE(h_->pump_until([&] { return notice_bar_on_screen("repeated-key-notice.png", &why); }, 20s)) << why;

  ASSERT_NO_FATAL_FAILURE(add_item("after the merge"));
  const std::vector<std::string> both = {"from the second list", "after the merge"};
  EXPECT_TRUE(h_->pump_until([&] { return saved_item_texts() == both; }, 30s)) << read_file(saved_list());
  EXPECT_EQ(set_aside_copies().size(), 1u);
}

// One item of fifty million characters used to keep the web process at full CPU past 2.8 GB with an empty
// window. Past the bound the file is set aside whole, unread, and the page starts afresh and takes changes.
TEST_F(HandMadeList, AFiftyMegabyteListIsSetAsideWholeAndTheFreshListTakesChanges) {
  const std::string huge = list_with(R"("items":[)" + item_json("k1", std::string(50'000'000, 'x')) + "]");
  write_saved_list(huge);
  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  std::smatch m;
  ASSERT_TRUE(
      wait_for_notice(std::regex(R"(Couldn't read your saved list \(it was longer than 11,000,000 characters\)\. )"
                                 R"(The old copy is kept at (\S+/tillet\.corrupt\.\d+\.json)\.)"),
                      &m))
      << shown_;
  EXPECT_TRUE(read_file(m[1].str()) == huge) << "the set-aside copy is not the original bytes";
  EXPECT_TRUE(rows().empty());
  std::string why;
  EXPECT_TRUE(h_->pump_until([&] { return notice_bar_on_screen("too-long-list-notice.png", &why); }, 20s)) << why;

  ASSERT_NO_FATAL_FAILURE(add_item("a fresh start"));
  EXPECT_TRUE(h_->pump_until([] { return saved_item_texts() == std::vector<std::string>{"a fresh start"}; }, 30s))
      << read_file(saved_list()).substr(0, 300);
  EXPECT_EQ(rows(), std::vector<std::string>{"a fresh start"});
}

// Below the bound a long text added by hand shows, drawn in the window, and the window takes input and saves.
TEST_F(HandMadeList, AnItemOfAHundredThousandCharactersShowsAndTheWindowTakesInput) {
  std::string long_text;
  while (long_text.size() < 100'000) long_text += "a long line added by hand ";
  long_text.resize(100'000);
  write_saved_list(list_with(R"("items":[)" + item_json("k1", long_text) + "]"));
  ASSERT_NO_FATAL_FAILURE(start(host::program_builder()));
  ASSERT_TRUE(h_->pump_until([&] { return rows() == std::vector<std::string>{long_text}; }, 30s))
      << "rows: " << rows().size() << ", notice: " << notice();
  EXPECT_EQ(notice(), "");
  int ink = 0;
  EXPECT_TRUE(h_->pump_until([&] { return (ink = ink_in_first_row("long-item-row.png")) > 200; }, 20s))
      << "the long item's row shows " << ink << " pixels of ink";

  ASSERT_NO_FATAL_FAILURE(add_item("typed after it"));
  const std::vector<std::string> both = {long_text, "typed after it"};
  EXPECT_TRUE(h_->pump_until([&] { return saved_item_texts() == both; }, 30s)) << read_file(saved_list()).size();
  EXPECT_EQ(rows(), both);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
