// Kills a process that saves in a loop at a random moment, 300 times; every time the saved list must be one
// of the last states the process saved, whole, and a staging file left behind must never be what loads.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "crash_state.h"
#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"
#include "store/testing/temp_data_home.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Run {
  long last_begun = -1;
  long last_done = -1;
};

// Starts the save loop at `first`, kills it after `delay` and gives what it reported.
Run run_and_kill(long first, std::chrono::milliseconds delay, bool in_place) {
  int pipe_fds[2];
  EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    const std::string start = std::to_string(first);
    execl(SAVE_LOOP_PATH, SAVE_LOOP_PATH, start.c_str(), in_place ? "--in-place" : nullptr, nullptr);
    _exit(127);
  }
  close(pipe_fds[1]);
  std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the loop ended by itself";

  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
  close(pipe_fds[0]);
  Run run;
  std::istringstream lines(out);
  for (std::string word; lines >> word;) {
    long n = -1;
    lines >> n;
    (word == "begin" ? run.last_begun : run.last_done) = n;
  }
  return run;
}

// Runs `kills` killed loops and counts the kills after which the saved list was not a whole recent state.
struct Outcome {
  int broken = 0;
  int staging_left = 0;
  int mid_save = 0;
  std::string first_failure;
};

Outcome kill_loop(int kills, bool in_place) {
  store::testing::TempDataHome home;
  shell::testing::StandInApp app;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_ms(5, 50);

  long next = 0;
  long settled = -1;  // the state the file held before this run: it stays acceptable until a save completes
  Outcome outcome;
  for (int kill = 0; kill < kills; ++kill) {
    const Run run = run_and_kill(next, std::chrono::milliseconds(delay_ms(random)), in_place);
    if (run.last_begun > run.last_done) ++outcome.mid_save;

    // Acceptable: the last state saved completely (or, with none this run, the one from before) and the one
    // whose save was under way.
    const long done = run.last_done >= 0 ? run.last_done : settled;
    const long begun = run.last_begun;
    std::string why;
    const bool exists = fs::exists(home.saved_list());
    const std::string text = exists ? read_file(home.saved_list()) : std::string();
    const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!exists) {
      // Killed before any save completed: no list yet is the right outcome, and a load finds none.
      if (done >= 0) why = "the saved list is gone";
      auto loaded = store::SavedListStore().load(app);
      if (why.empty() && (!loaded.ok() || loaded.value())) why = "a load found a list where none was saved";
    } else if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("seq")) {
      why = "not a saved state: " + text.substr(0, 80);
    } else {
      const long seq = parsed["seq"].get<long>();
      if (seq != done && seq != begun) {
        why = "state " + std::to_string(seq) + " is not one of the last (" + std::to_string(done) + ", " +
              std::to_string(begun) + ")";
      } else if (text != store::testing::crash_state(seq)) {
        why = "state " + std::to_string(seq) + " is not whole";
      } else {
        settled = seq;
      }
    }

    // What the next start loads is the saved list, never a staging file left by the kill.
    if (fs::exists(home.staging())) ++outcome.staging_left;
    if (exists) {
      auto loaded = store::SavedListStore().load(app);
      if (why.empty() && (!loaded.ok() || !loaded.value() || *loaded.value() != text))
        why = "the load is not the saved list";
    }

    if (!why.empty()) {
      if (outcome.broken++ == 0) outcome.first_failure = "kill " + std::to_string(kill) + ": " + why;
      // Start over from a whole state so that one break does not decide every later kill.
      EXPECT_TRUE(store::SavedListStore().save(app, store::testing::crash_state(begun + 1)).ok());
      settled = begun + 1;
    }
    next = std::max(begun, settled) + 1;
  }
  return outcome;
}

TEST(SaveCrashTest, EveryKillLeavesAWholeRecentState) {
  const Outcome outcome = kill_loop(300, /*in_place=*/false);
  EXPECT_EQ(outcome.broken, 0) << outcome.first_failure;
  // The kills must land inside saves for the test to mean anything.
  EXPECT_GT(outcome.mid_save, 100);
  RecordProperty("kills_mid_save", outcome.mid_save);
  RecordProperty("staging_files_left", outcome.staging_left);
  std::printf("300 kills: %d inside a save, %d left a staging file, %d broke the saved list\n", outcome.mid_save,
              outcome.staging_left, outcome.broken);
}

}  // namespace

namespace {

// The control: the same kills against a plain in-place write do break the file, so the test above can tell.
TEST(SaveCrashTest, AnInPlaceWriteBreaksUnderTheSameKills) {
  const Outcome outcome = kill_loop(100, /*in_place=*/true);
  EXPECT_GT(outcome.broken, 0);
  std::printf("100 kills of in-place writes: %d broke the saved list (first: %s)\n", outcome.broken,
              outcome.first_failure.c_str());
}

}  // namespace
