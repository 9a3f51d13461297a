// Reaching the main loop from any thread: posting work and asking it for a value with a bounded wait.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/result.h"

namespace shell {

// The failure of a post or an ask that the main loop no longer takes.
inline Error main_loop_refused() { return failure("the main loop no longer takes messages"); }

// The main loop of the process (GLib's default main context): the thread that built the application and whether
// the loop still takes messages.
class MainLoop {
 public:
  static MainLoop& get();

  void adopt_current_thread();
  bool on_main_thread() const;

  void set_accepting(bool accepting) { accepting_.store(accepting); }
  bool accepting() const { return accepting_.load(); }

  // Runs `work` later on the main loop. False when the loop no longer takes messages.
  bool post(std::function<void()> work);

  // Runs `work` on the main loop and waits at most `timeout` for its answer; on the main thread it runs at once.
  // Fails when the loop no longer takes messages (`work` never runs) or does not answer in time (`work` may
  // still run later; its answer is then dropped).
  template <class T>
  Result<T> ask(std::function<Result<T>()> work, std::chrono::milliseconds timeout = kAnswerTimeout);

  static constexpr std::chrono::milliseconds kAnswerTimeout{200};

 private:
  bool post_high(std::function<void()> work);

  std::atomic<std::thread::id> main_thread_{};
  std::atomic<bool> accepting_{false};
};

template <class T>
Result<T> MainLoop::ask(std::function<Result<T>()> work, std::chrono::milliseconds timeout) {
  if (on_main_thread()) return work();
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<T>> answer;
  };
  auto slot = std::make_shared<Slot>();
  const bool posted = post_high([slot, work = std::move(work)] {
    auto answer = work();
    {
      std::lock_guard lock(slot->mu);
      slot->answer.emplace(std::move(answer));
    }
    // Outside the lock, so the woken caller does not go back to sleep on it.
    slot->cv.notify_all();
  });
  if (!posted) return main_loop_refused();
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, timeout, [&] { return slot->answer.has_value(); })) {
    return failure("the main loop did not answer within " + std::to_string(timeout.count()) + " ms");
  }
  return std::move(*slot->answer);
}

// Runs `work(object)` later on the main loop, provided `target` still leads to a live object then; otherwise
// nothing runs. Fails when the loop no longer takes messages.
template <class T, class F>
Status post_while_alive(std::weak_ptr<T> target, F work) {
  const bool posted = MainLoop::get().post([target = std::move(target), work = std::move(work)]() mutable {
    if (auto object = target.lock()) work(*object);
  });
  if (!posted) return main_loop_refused();
  return success();
}

}  // namespace shell
