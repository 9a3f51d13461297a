// Kills the real program (application, page and store in a real window) while its page saves changes in a
// loop, 300 times at a random 5-50 ms after the changes began. Every time the saved list must parse and be one
// of the last states the page saved, and the next start must load that list, never a leftover staging file.
// Each start is a child process of this test; all of them share the display runner's XDG_DATA_HOME.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/dispatch_command.h"
#include "host/testing/start_program.h"
#include "shell/command_args.h"
#include "shell/testing/harness.h"
#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"
#include "store/testing/saved_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;
using store::testing::data_folder;
using store::testing::saved_list;

constexpr int kReportFd = 3;  // the child's report pipe
constexpr char kChildFlag[] = "--crash-child";

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the child: the program as run_app configures it, with the saves it carries out reported ----
//
// Lines on the report pipe: "L <json>" what load_state gave at start (a text or null), "B <json text>" before
// a save goes to the store, "D" once it has replied, "S" when the page's changes begin.

void report(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(kReportFd, text.data(), text.size());
}

bool reporting_handler(shell::CommandRequest request) {
  if (request.name != "save_state") return host::dispatch_command(std::move(request));
  if (auto contents = shell::arg_string(request, "contents")) report("B " + Json(contents.value()).dump());
  const bool handled = host::dispatch_command(std::move(request));
  report("D");
  return handled;
}

constexpr char kToggles[] = "[aria-label='Mark done'], [aria-label='Mark not done']";

[[noreturn]] void child_main() {
  shell::Builder builder = host::program_builder();
  builder.invoke_handler(&reporting_handler);
  auto started = host::testing::start_program(std::move(builder));
  if (!started) _exit(11);
  shell::testing::Harness* h = std::move(started).value().release();
  auto eval = [&](const std::string& body) { return h->eval("tillet", body); };
  auto exists = [&](const std::string& selector) {
    auto found = eval("return !!document.querySelector(" + Json(selector).dump() + ");");
    return found && found.value() == true;
  };
  if (!h->wait_for_page("tillet", 60s)) _exit(12);
  if (!h->pump_until([&] { return exists("[aria-label='Add an item'], [aria-label='Tillet is full']"); }, 60s)) {
    _exit(13);
  }
  auto loaded = eval("return await window.__QUILLET_SHELL__.invoke('load_state');");
  if (!loaded) _exit(14);
  report("L " + loaded.value().dump());

  // The first start has no list: five items to tick, added through the composer. Later starts wait for their
  // rows, which the page prints out one after another.
  if (loaded.value().is_null()) {
    auto added = eval(R"(
      const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      for (let i = 1; i <= 5; i++) {
        let composer;
        while (!(composer = document.querySelector("[aria-label='Add an item']"))) {
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
        composer.focus();
        setValue.call(composer, 'crash item ' + i);
        composer.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((resolve) => setTimeout(resolve, 20));
        composer.blur();
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return null;)");
    if (!added) {
      report("E " + Json(added.error()).dump());
      _exit(15);
    }
  }
  if (!h->pump_until([&] { return exists(kToggles); }, 20s)) {
    report("E \"no rows to tick\"");
    _exit(16);
  }
  // Tick and untick the items in turn, as fast as the page's timers allow; never the last open one, since a
  // list with every item done is followed by a fresh one.
  auto begun = eval(std::string(R"(
      let turn = 0;
      setInterval(() => {
        const toggles = [...document.querySelectorAll(")") +
                    kToggles + R"(")];
        if (toggles.length === 0) return;
        const toggle = toggles[turn++ % toggles.length];
        const open = toggles.filter((t) => t.getAttribute('aria-label') === 'Mark done').length;
        if (toggle.getAttribute('aria-label') === 'Mark done' && open <= 1) return;
        toggle.click();
      }, 1);
      return null;)");
  if (!begun) _exit(17);
  report("S");
  h->pump_for(120s);
  _exit(18);  // not killed in time
}

// ---- the parent ----

struct Start {
  int status = 0;
  bool began = false;                 // the child reported the start of the changes
  std::optional<Json> loaded;         // what load_state gave at start
  std::vector<std::string> begun;     // the texts whose save began, in order
  std::size_t begun_before_load = 0;  // how many of them began before load_state replied
  std::optional<std::string> done;    // the text of the last save that replied
  std::string error;                  // why the child gave up
};

void parse_reports(const std::string& out, Start* run) {
  std::size_t at = 0;
  std::optional<std::string> pending;
  for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = out.substr(at, end - at);
    if (line == "S") {
      run->began = true;
    } else if (line == "D") {
      if (pending) run->done = pending;
    } else if (line.rfind("E ", 0) == 0) {
      run->error = line.substr(2);
    } else if (line.rfind("L ", 0) == 0) {
      run->loaded = Json::parse(line.substr(2), nullptr, false);
      run->begun_before_load = run->begun.size();
    } else if (line.rfind("B ", 0) == 0) {
      const Json text = Json::parse(line.substr(2), nullptr, false);
      if (text.is_string()) {
        pending = text.get<std::string>();
        run->begun.push_back(*pending);
      }
    }
  }
}

// Starts the program, kills it (with its web processes) `delay` after the page's changes began.
Start start_and_kill(std::chrono::milliseconds delay) {
  Start run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::dup2(fds[1], kReportFd);
    ::execl("/proc/self/exe", "/proc/self/exe", kChildFlag, nullptr);
    _exit(127);
  }
  ::setpgid(child, child);
  ::close(fds[1]);

  std::string out;
  char buffer[65536];
  auto read_some = [&](int timeout_ms) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  const auto give_up = std::chrono::steady_clock::now() + 90s;
  while (out.find("S\n") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    if (!read_some(1000)) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        run.status = status;
        ::close(fds[0]);
        parse_reports(out, &run);
        return run;
      }
    }
  }
  std::this_thread::sleep_for(delay);
  ::kill(-child, SIGKILL);
  ::waitpid(child, &run.status, 0);
  while (read_some(200)) {
  }
  ::close(fds[0]);
  parse_reports(out, &run);
  return run;
}

TEST(ProgramCrashTest, EveryKillLeavesARecentSavedListThatTheNextStartLoads) {
  constexpr int kKills = 300;
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> delay_ms(5, 50);
  // Reads the data folder of the real program.
  shell::testing::StandInApp app;
  app.set_data_dir(data_folder());

  std::optional<std::string> settled = read_file(saved_list());
  int saves = 0, killed_mid_save = 0, staging_left = 0, failures = 0;
  for (int kill = 0; kill < kKills && failures < 5; ++kill) {
    const Start run = start_and_kill(std::chrono::milliseconds(delay_ms(random)));
    const std::string at = "kill " + std::to_string(kill) + ": ";
    if (!run.began) {
      ADD_FAILURE() << at << "the program did not get to its changes (status " << run.status << ") " << run.error;
      ++failures;
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << at << "ended by itself";

    // What this start loaded is the list the previous kill left.
    // A first start with no list saves the page's opening list as soon as it shows it, and that save may be
    // done before the child asks for the list.
    const Json expected_load = settled ? Json(*settled) : Json(nullptr);
    const auto saved_before_load = [&](const Json& loaded) {
      const auto end = run.begun.begin() + static_cast<std::ptrdiff_t>(run.begun_before_load);
      return loaded.is_string() && std::find(run.begun.begin(), end, loaded.get<std::string>()) != end;
    };
    if (!run.loaded || (*run.loaded != expected_load && !(!settled && saved_before_load(*run.loaded)))) {
      ADD_FAILURE() << at << "the start loaded " << (run.loaded ? run.loaded->dump().substr(0, 120) : "nothing")
                    << ", not the saved list";
      ++failures;
    }

    saves += static_cast<int>(run.begun.size());
    const bool mid_save = !run.begun.empty() && (!run.done || *run.done != run.begun.back());
    killed_mid_save += mid_save;

    // The saved list is whole and one of the last states: the last save that replied (or, with none in this
    // run, the list from before) or the one under way.
    const std::optional<std::string> text = read_file(saved_list());
    const std::optional<std::string> last_done = run.done ? run.done : settled;
    const std::optional<std::string> under_way = run.begun.empty() ? std::nullopt
                                                                   : std::optional<std::string>(run.begun.back());
    if (!text || Json::parse(*text, nullptr, false).is_discarded() || (text != last_done && text != under_way)) {
      ADD_FAILURE() << at << "the saved list is not a recent state: " << (text ? text->substr(0, 120) : "none");
      ++failures;
    }

    // A staging file left by the kill is never what a load gives.
    if (fs::exists(data_folder() / "tillet.json.tmp")) ++staging_left;
    auto loaded = store::SavedListStore().load(app);
    if (!loaded.ok() || loaded.value() != text) {
      ADD_FAILURE() << at << "a load does not give the saved list";
      ++failures;
    }
    settled = text;
  }
  RecordProperty("saves", saves);
  RecordProperty("kills_mid_save", killed_mid_save);
  RecordProperty("staging_files_left", staging_left);
  std::printf("%d kills of the program: %d saves began, %d kills inside a save, %d left a staging file\n", kKills,
              saves, killed_mid_save, staging_left);
  EXPECT_GT(saves, kKills) << "the page's changes must be saved for the kills to mean anything";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) child_main();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
