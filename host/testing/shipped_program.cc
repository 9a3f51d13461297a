/*
 * Spawns the executable in a child process with posix_spawn, optionally through a wrapper command,
 * with redirected output and a chosen creation mask, then lets a test poll for its window or its
 * exit. launch records the child's id in pid_, which start, ended, wait_exit and the destructor
 * all read. wait_exit reaps the child and clears pid_, while ended only peeks without reaping. The
 * destructor kills and reaps any child still recorded.
 */
#include "host/testing/shipped_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <utility>

extern char** environ;

namespace host::testing {

using namespace std::chrono_literals;

ShippedProgram::ShippedProgram(std::filesystem::path executable) : executable_(std::move(executable)) {}

ShippedProgram::~ShippedProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<shell::testing::ScreenWindow> ShippedProgram::start(const ShippedStart& how) {
  if (!launch(how)) return std::nullopt;
  std::optional<shell::testing::ScreenWindow> window;
  // The predicate assigns window on each attempt, so the result is the last lookup. Stopping once
  // ended() is true returns nothing early instead of waiting the full 30 s for a program that
  // died, and it leaves the child unreaped for wait_exit.
  shell::testing::eventually([&] { return (window = shell::testing::find_screen_window("Quillet", 0ms)) || ended(); },
                             30s);
  return window;
}

bool ShippedProgram::launch(const ShippedStart& how) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!how.stderr_file.empty()) {
    // Descriptor 2 is opened in the child only; truncation means each run replaces earlier output.
    posix_spawn_file_actions_addopen(&actions, 2, how.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!how.stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, how.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> argv;
  // The wrapper's words come first, so the executable becomes the wrapper's last argument: wrapper
  // {"a","b"} gives argv {"a","b",executable,nullptr}.
  for (const std::string& word : how.wrapper) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(const_cast<char*>(executable_.c_str()));
  argv.push_back(nullptr);
  // posix_spawn has no way to set the child's mask alone: the test's own is set around the spawn.
  const mode_t old_mask = how.umask ? ::umask(*how.umask) : 0;
  // Without a wrapper the path is used as given; with one, posix_spawnp searches PATH for argv[0].
  const int spawned = how.wrapper.empty()
                          ? posix_spawn(&pid_, executable_.c_str(), &actions, nullptr, argv.data(), environ)
                          : posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  // The test's mask is restored before the spawn result is checked, so it comes back on failure
  // too.
  if (how.umask) ::umask(old_mask);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // Resetting keeps the destructor and wait_exit from acting on an id that belongs to no started
    // child.
    pid_ = 0;
    return false;
  }
  return true;
}

bool ShippedProgram::ended() const {
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped so wait_exit can still collect its status. WNOHANG returns
  // at once with si_pid still zero while the child runs, hence the zeroed info and the si_pid
  // check.
  return pid_ > 0 && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

std::optional<int> ShippedProgram::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  // Polls without blocking until waitpid reaps this child or the timeout passes; any other result
  // keeps polling.
  if (!shell::testing::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
    return std::nullopt;
  }
  pid_ = 0;
  // exit(3) gives 3; a child ended by SIGKILL gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace host::testing
