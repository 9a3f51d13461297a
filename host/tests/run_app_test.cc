/*
 * Death tests for run_app_with, using StartupSeams to replace thread creation or the context
 * thread's entry. Each case runs in a child process and checks for exit code 101 and the exact
 * standard error text.
 */
#include "host/run_app.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config/build_app_context.h"

namespace host {
namespace {

// Fails as pthread_create does when resources run out, without starting a thread, so the expected
// message carries EAGAIN's text "Resource temporarily unavailable".
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Starts the thread for real after telling which stack size was asked for.
int report_stack_then_create(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*), void* arg) {
  std::size_t size = 0;
  pthread_attr_getstacksize(attr, &size);
  std::fprintf(stderr, "context thread stack: %zu\n", size);
  return pthread_create(thread, attr, entry, arg);
}

// Stores a failure in the thread data's result, as a context build that fails reports it.
void* failing_context(void* data) {
  static_cast<config::ContextThreadData*>(data)->result.emplace(shell::failure("invalid version `x`"));
  return nullptr;
}

// Returns with result left empty, the case where no reason is appended to the message.
void* stopping_context(void*) { return nullptr; }

void without_display() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

class RunAppDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the test binary for each death test rather than forking the
  // running process, which matters because run_app_with starts threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RunAppDeathTest, AContextThreadThatCannotBeCreatedEndsWith101) {
  StartupSeams seams;
  seams.create_thread = &refuse_thread;
  EXPECT_EXIT(run_app_with(seams), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$");
}

TEST_F(RunAppDeathTest, AContextThatFailsToBuildEndsWith101) {
  static const struct {
    const char* name;
    void* (*entry)(void*);
    const char* stderr_regex;
  } cases[] = {
      {"failure", &failing_context,
       "^the generated application context failed during its creation: invalid version `x`\n$"},
      {"stopped without a result", &stopping_context,
       "^the generated application context failed during its creation\n$"},
  };
  for (const auto& c : cases) {
    StartupSeams seams;
    seams.context_entry = c.entry;
    EXPECT_EXIT(run_app_with(seams), ::testing::ExitedWithCode(101), c.stderr_regex) << c.name;
  }
}

// 8388608 bytes is 8 MiB, the size named in the thread error. With both display variables unset,
// the app then fails and reports "error while running tillet".
TEST_F(RunAppDeathTest, BuildsTheContextOnAn8MiBThreadThenFailsToBuildWithoutADisplay) {
  StartupSeams seams;
  seams.create_thread = &report_stack_then_create;
  EXPECT_EXIT(
      {
        without_display();
        run_app_with(seams);
      },
      ::testing::ExitedWithCode(101), "^context thread stack: 8388608\nerror while running tillet: [^\n]+\n$");
}

}  // namespace
}  // namespace host
