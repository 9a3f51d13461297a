// The main loop's reach from other threads, with GLib's default main context alone (no display).
#include "main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace shell {
namespace {

using namespace std::chrono_literals;

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::get().adopt_current_thread();
    MainLoop::get().set_accepting(true);
  }

  void TearDown() override {
    drain();
    MainLoop::get().set_accepting(false);
  }

  // Runs whatever the main loop has been given so far, here on the main thread.
  static void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // Asks from a thread of its own for a number that the main loop answers. With `serve` this thread runs the
  // loop until the question has been answered; without, it only waits for the asker.
  static Result<int> ask_from_another_thread(std::atomic<int>& runs, std::chrono::milliseconds timeout, bool serve) {
    const auto main_thread = std::this_thread::get_id();
    std::optional<Result<int>> answer;
    std::thread asker([&] {
      answer.emplace(MainLoop::get().ask<int>(
          [&runs, main_thread]() -> Result<int> {
            if (std::this_thread::get_id() != main_thread) return failure("ran off the main thread");
            return ++runs;
          },
          timeout));
    });
    while (serve && runs.load() == 0) g_main_context_iteration(nullptr, TRUE);
    asker.join();
    return std::move(*answer);
  }
};

TEST_F(MainLoopTest, AQuestionFromAnotherThreadIsAnsweredOnTheMainThread) {
  std::atomic<int> runs{0};
  auto answer = ask_from_another_thread(runs, 10s, /*serve=*/true);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), 1);
}

TEST_F(MainLoopTest, AQuestionOnTheMainThreadIsAnsweredAtOnce) {
  int runs = 0;
  auto answer = MainLoop::get().ask<int>([&]() -> Result<int> { return ++runs; }, 0ms);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), 1);
  EXPECT_FALSE(g_main_context_pending(nullptr)) << "nothing was posted";
}

TEST_F(MainLoopTest, ALoopThatDoesNotAnswerInTimeFailsTheQuestionAndItsLateAnswerIsDropped) {
  std::atomic<int> runs{0};
  // This thread does not run the loop while the other one waits.
  auto answer = ask_from_another_thread(runs, 20ms, /*serve=*/false);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "the main loop did not answer within 20 ms");
  EXPECT_EQ(runs.load(), 0);
  drain();
  EXPECT_EQ(runs.load(), 1) << "the question still ran once the loop came round, and nobody waited for it";
}

TEST_F(MainLoopTest, ALoopThatNoLongerTakesMessagesRefusesAtOnceAndRunsNothing) {
  MainLoop::get().set_accepting(false);
  std::atomic<int> runs{0};
  auto answer = ask_from_another_thread(runs, 10s, /*serve=*/false);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "the main loop no longer takes messages");

  bool posted_ran = false;
  EXPECT_FALSE(MainLoop::get().post([&] { posted_ran = true; }));
  auto target = std::make_shared<int>(0);
  Status status = post_while_alive(std::weak_ptr<int>(target), [](int& value) { ++value; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the main loop no longer takes messages");

  EXPECT_FALSE(g_main_context_pending(nullptr)) << "nothing was posted";
  drain();
  EXPECT_EQ(runs.load(), 0);
  EXPECT_FALSE(posted_ran);
  EXPECT_EQ(*target, 0);
}

TEST_F(MainLoopTest, PostedWorkRunsOnlyWhileItsTargetLives) {
  auto kept = std::make_shared<int>(0);
  auto dropped = std::make_shared<int>(0);
  std::weak_ptr<int> dropped_weak = dropped;
  int dropped_runs = 0;
  std::thread poster([&] {
    EXPECT_TRUE(post_while_alive(std::weak_ptr<int>(kept), [](int& value) { ++value; }).ok());
    EXPECT_TRUE(post_while_alive(dropped_weak, [&](int&) { ++dropped_runs; }).ok());
  });
  poster.join();
  EXPECT_EQ(*kept, 0) << "posted, not run at once";
  dropped.reset();
  drain();
  EXPECT_EQ(*kept, 1);
  EXPECT_EQ(dropped_runs, 0) << "its target was gone by the time the loop came round";
}

}  // namespace
}  // namespace shell
