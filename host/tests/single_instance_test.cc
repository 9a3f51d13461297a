#include "host/single_instance.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "shell/testing/pass_through_files.h"
#include "store/testing/temp_data_home.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The running instance's listener address, by the name that its lock file holds.
socklen_t listener_address(const fs::path& folder, sockaddr_un* address) {
  std::string name;
  std::ifstream(folder / "instance.lock") >> name;
  EXPECT_FALSE(name.empty()) << "the lock file names the listener";
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Holds `folder`'s lock as a running copy whose listener is called `name`: the lock file's descriptor, or -1.
int hold_lock_naming(const fs::path& folder, const std::string& name) {
  const int lock = open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return -1;
  if (flock(lock, LOCK_EX | LOCK_NB) != 0 ||
      write(lock, name.data(), name.size()) != static_cast<ssize_t>(name.size())) {
    close(lock);
    return -1;
  }
  return lock;
}

// Start-up's first two steps: the data folder made ready, then claimed.
shell::Result<InstanceClaim> claim(const fs::path& folder, std::function<void()> bring_forward) {
  auto ready = ready_data_folder(shell::system_files(), folder);
  if (!ready) return shell::failure(ready.error());
  return claim_single_instance(ready.value().folder, std::move(bring_forward));
}

bool wait_for(const std::atomic<int>& count, int wanted) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (count.load() >= wanted) return true;
    std::this_thread::sleep_for(5ms);
  }
  return count.load() >= wanted;
}

TEST(SingleInstanceTest, ALaterStartHandsOverAndTheFirstComesForward) {
  store::testing::TempDataHome home;
  // A short data folder, and one of 200 characters: longer than a socket path can be.
  const fs::path long_folder = home.root() / std::string(200 - home.root().native().size() - 1, 'd');
  ASSERT_EQ(long_folder.native().size(), 200u);
  for (const fs::path& folder : {home.folder(), long_folder}) {
    SCOPED_TRACE(folder.native().size());
    std::atomic<int> first_forward{0};
    auto first = claim(folder, [&] { ++first_forward; });
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value().running);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all)
        << "the data folder is made private to its user";

    for (int start = 1; start <= 2; ++start) {
      std::atomic<int> later_forward{0};
      auto later = claim(folder, [&] { ++later_forward; });
      ASSERT_TRUE(later.ok()) << later.error();
      EXPECT_FALSE(later.value().running) << "start " << start;
      EXPECT_TRUE(later.value().handed_over) << "start " << start;
      EXPECT_TRUE(wait_for(first_forward, start)) << "start " << start;
      EXPECT_EQ(later_forward.load(), 0);
    }
  }
}

TEST(SingleInstanceTest, TheFolderIsFreeAgainOnceTheInstanceEnds) {
  store::testing::TempDataHome home;
  {
    auto first = claim(home.folder(), [] {});
    ASSERT_TRUE(first.ok() && first.value().running);
  }
  auto next = claim(home.folder(), [] {});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(next.value().running);
}

TEST(SingleInstanceTest, ANameLeftByAKilledInstanceIsReplaced) {
  store::testing::TempDataHome home;
  fs::create_directories(home.folder());
  // The lock file of an instance that was killed names a socket that nobody listens on any more.
  std::ofstream(home.folder() / "instance.lock") << "quillet-instance-0123456789abcdef0123456789abcdef";

  std::atomic<int> forward{0};
  auto first = claim(home.folder(), [&] { ++forward; });
  ASSERT_TRUE(first.ok() && first.value().running);
  auto later = claim(home.folder(), [] {});
  ASSERT_TRUE(later.ok());
  EXPECT_FALSE(later.value().running);
  EXPECT_TRUE(wait_for(forward, 1));
}

TEST(SingleInstanceTest, OtherMessagesDoNotBringItForward) {
  store::testing::TempDataHome home;
  std::atomic<int> forward{0};
  auto first = claim(home.folder(), [&] { ++forward; });
  ASSERT_TRUE(first.ok() && first.value().running);
  for (const char* message : {"", "bring", "raise\n", "bring-forward"}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    const socklen_t length = listener_address(home.folder(), &address);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    (void)send(fd, message, std::strlen(message), MSG_NOSIGNAL);
    close(fd);
  }
  // A proper request after them is still served, and is the only one that counts.
  auto later = claim(home.folder(), [] {});
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(wait_for(forward, 1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(forward.load(), 1);
}

// Starts `body` in a child process as the user nobody (root only); its exit status comes from `wait_exit`.
template <class Body>
pid_t start_as_another_user(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  return child;
}

int wait_exit(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(SingleInstanceTest, AnotherUsersRequestDoesNotBringItForward) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  store::testing::TempDataHome home;
  std::atomic<int> forward{0};
  auto first = claim(home.folder(), [&] { ++forward; });
  ASSERT_TRUE(first.ok() && first.value().running);
  sockaddr_un address;
  const socklen_t length = listener_address(home.folder(), &address);

  const pid_t child = start_as_another_user([&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return 1;
    if (send(fd, "bring-forward\n", 14, MSG_NOSIGNAL) != 14) return 2;
    close(fd);
    return 0;
  });
  ASSERT_EQ(wait_exit(child), 0) << "the other user reached the listener and sent the request";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(forward.load(), 0);

  auto later = claim(home.folder(), [] {});
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(later.value().handed_over);
  EXPECT_TRUE(wait_for(forward, 1)) << "the user's own request is still served";
}

TEST(SingleInstanceTest, AListenerOfAnotherUserIsToldNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  store::testing::TempDataHome home;
  fs::create_directories(home.folder());
  // This test holds the lock as the running instance; the lock file names a listener of another user.
  const std::string name = "quillet-instance-00112233445566778899aabbccddeeff";
  const int lock = hold_lock_naming(home.folder(), name);
  ASSERT_GE(lock, 0);

  int ready[2], done[2], heard[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  ASSERT_EQ(pipe(heard), 0);
  const pid_t child = start_as_another_user([&] {
    close(ready[0]);
    close(done[1]);
    close(heard[0]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), offsetof(sockaddr_un, sun_path) + 1 + name.size()) != 0 ||
        listen(fd, 64) != 0) {
      return 1;
    }
    (void)!write(ready[1], "r", 1);
    // Counts the connections and the bytes sent until the test is done.
    char counts[2] = {0, 0};
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {done[0], POLLIN, 0}};
      if (poll(fds, 2, 10000) <= 0) break;
      if (!(fds[0].revents & POLLIN)) break;  // done, and nothing waits to be accepted
      const int connection = accept(fd, nullptr, nullptr);
      if (connection < 0) continue;
      if (counts[0] < 100) ++counts[0];
      char byte;
      timeval wait{0, 200000};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      while (recv(connection, &byte, 1, 0) == 1) {
        if (counts[1] < 100) ++counts[1];
      }
      close(connection);
    }
    (void)!write(heard[1], counts, 2);
    return 0;
  });
  close(ready[1]);
  close(done[0]);
  close(heard[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's listener is up";

  std::atomic<int> forward{0};
  auto later = claim(home.folder(), [&] { ++forward; });
  close(done[1]);
  char counts[2] = {0, 0};
  EXPECT_EQ(read(heard[0], counts, 2), 2);
  EXPECT_EQ(wait_exit(child), 0);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_FALSE(later.value().running) << "the lock is held: this start must not run";
  EXPECT_FALSE(later.value().handed_over);
  EXPECT_GT(int{counts[0]}, 0) << "the start did reach the listener";
  EXPECT_EQ(int{counts[1]}, 0) << "and told it nothing";
  close(ready[0]);
  close(heard[0]);
  close(lock);
}

TEST(SingleInstanceTest, AFolderThatCannotBeMadeIsTheSystemError) {
  store::testing::TempDataHome home;
  fs::create_directories(home.root());
  { std::ofstream(home.root() / "file") << "x"; }
  auto claimed = claim(home.root() / "file" / "folder", [] {});
  ASSERT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error(), "Not a directory (os error 20)");
}

// A data folder that others may write to can hold anything where the lock goes. Whatever is not a plain lock
// file of this user (a link, never followed, among them) is renamed aside, kept whole, and the claim is made
// afresh: a later start still hands over, and never runs a second copy.
TEST(SingleInstanceTest, WhateverStandsInTheLocksNameIsSetAsideAndTheClaimMade) {
  static const struct {
    const char* name;
    bool kept_aside;
  } cases[] = {{"a link to a file", true},
               {"a dangling link", true},
               {"a FIFO", true},
               {"a folder", true},
               {"a socket", true},
               {"a file of another user", true},
               {"a second name of a file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    if (name == "a file of another user" && geteuid() != 0) continue;  // giving a file away needs root
    store::testing::TempDataHome home;
    fs::create_directories(home.folder());
    const fs::path lock = home.folder() / "instance.lock";
    const fs::path target = home.root() / "someone else's file";
    int socket_fd = -1;
    if (name == "a link to a file") {
      std::ofstream(target) << "precious";
      fs::create_symlink(target, lock);
    } else if (name == "a dangling link") {
      fs::create_symlink(target, lock);
    } else if (name == "a second name of a file") {
      std::ofstream(target) << "precious";
      fs::create_hard_link(target, lock);
    } else if (name == "a FIFO") {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    } else if (name == "a folder") {
      fs::create_directories(lock / "inside");
    } else if (name == "a socket") {
      socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(lock.native().size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, lock.c_str(), lock.native().size());
      ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    } else {
      std::ofstream(lock) << "quillet-instance-00112233445566778899aabbccddeeff";
      ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
      fs::permissions(lock, fs::perms::all);
    }

    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> forward{0};
    auto first = claim(home.folder(), [&] { ++forward; });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value().running);
    struct stat info {};
    ASSERT_EQ(lstat(lock.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(fs::exists(fs::symlink_status(home.folder() / "instance.lock.aside.1")), c.kept_aside);
    if (name == "a folder") {
      EXPECT_TRUE(fs::is_directory(home.folder() / "instance.lock.aside.1" / "inside"));
    }
    if (name == "a link to a file" || name == "a second name of a file") {
      std::string text;
      std::ifstream(target) >> text;
      EXPECT_EQ(text, "precious");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }

    auto later = claim(home.folder(), [] {});
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_FALSE(later.value().running) << "a second copy";
    EXPECT_TRUE(later.value().handed_over);
    EXPECT_TRUE(wait_for(forward, 1));
    if (socket_fd >= 0) close(socket_fd);
  }
}

// A full disk: the running instance cannot write its listener's name, and the lock file stays empty. A later
// start still reaches it and hands over, at once.
TEST(SingleInstanceTest, AnEmptyLockFileLeftByAFullDiskStillHandsOver) {
  store::testing::TempDataHome home;
  fs::create_directories(home.folder());
  std::atomic<int> forward{0};
  shell::Result<InstanceClaim> first = shell::failure("not claimed");
  {
    // No file may grow: a write fails as on a full disk (EFBIG instead of ENOSPC).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    first = claim(home.folder(), [&] { ++forward; });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first.value().running);
  EXPECT_EQ(fs::file_size(home.folder() / "instance.lock"), 0u) << "the full disk is not what the test meant";

  const auto started = std::chrono::steady_clock::now();
  auto later = claim(home.folder(), [] {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_FALSE(later.value().running);
  EXPECT_TRUE(later.value().handed_over);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_TRUE(wait_for(forward, 1));
}

// A data folder made earlier (by hand, or open to others) is made private like a new one; one reached through a
// link is where the user chose to keep the list, and keeps its mode.
TEST(SingleInstanceTest, AnExistingDataFolderOfTheUserIsMadePrivateButNotThroughALink) {
  store::testing::TempDataHome home;
  fs::create_directories(home.folder());
  fs::permissions(home.folder(), fs::perms::all);
  {
    auto ready = ready_data_folder(shell::system_files(), home.folder());
    ASSERT_TRUE(ready.ok()) << ready.error();
    EXPECT_TRUE(ready.value().not_private.empty());
    EXPECT_EQ(fs::status(home.folder()).permissions() & fs::perms::mask, fs::perms::owner_all);
  }
  const fs::path chosen = home.root() / "chosen";
  fs::create_directories(chosen);
  fs::permissions(chosen, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::path linked = home.root() / "linked";
  fs::create_symlink(chosen, linked);
  auto ready = ready_data_folder(shell::system_files(), linked);
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_TRUE(ready.value().not_private.empty());
  EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::mask,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The identity of what `path` names, without following a link.
shell::FileId id_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return shell::FileId::of(info);
}

// A backup tool's snapshot gives the running copy's lock a second name: a later start must still hand over, and
// the lock keep its name.
TEST(SingleInstanceTest, ARunningCopysLockWithASecondNameIsNeverMovedAndALaterStartHandsOver) {
  store::testing::TempDataHome home;
  std::atomic<int> forward{0};
  auto first = claim(home.folder(), [&] { ++forward; });
  ASSERT_TRUE(first.ok() && first.value().running);
  const fs::path lock = home.folder() / "instance.lock";
  const shell::FileId held = id_of(lock);
  fs::create_hard_link(lock, home.root() / "snapshot.lock");

  auto later = claim(home.folder(), [] {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_FALSE(later.value().running) << "a second copy runs on the same list";
  EXPECT_TRUE(later.value().handed_over);
  EXPECT_TRUE(wait_for(forward, 1));
  EXPECT_EQ(id_of(lock), held) << "the running copy's lock was moved";
  EXPECT_FALSE(fs::exists(home.folder() / "instance.lock.aside.1"));
}

// Another start that claims the lock between this start's look at the name and its act on it: what this start
// sets aside or locks must be what it looked at, else it looks again and finds the other's lock held.
class SwappingFiles final : public shell::testing::PassThroughFiles {
 public:
  enum class When { kBeforeSetAside, kAfterLocking };
  SwappingFiles(When when, fs::path folder) : when_(when), folder_(std::move(folder)) {}
  ~SwappingFiles() override {
    if (other_ >= 0) ::close(other_);
  }

  int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) override {
    if (when_ == When::kBeforeSetAside && std::string(from) == "instance.lock") swap_in_the_others_lock();
    return real().renameat2(from_folder, from, to_folder, to, flags);
  }
  int flock(int fd, int operation) override {
    const int result = real().flock(fd, operation);
    if (when_ == When::kAfterLocking && result == 0 && (operation & LOCK_EX)) swap_in_the_others_lock();
    return result;
  }

  // The other start's lock file, held by it; invalid until the swap.
  shell::FileId others() const { return others_; }

 private:
  // As the other start does: moves what stands there out of the way, makes its lock and holds it.
  void swap_in_the_others_lock() {
    if (other_ >= 0) return;
    const fs::path lock = folder_ / "instance.lock";
    std::error_code ignored;
    fs::rename(lock, folder_ / "moved by the other start", ignored);
    other_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(other_, 0);
    EXPECT_EQ(::flock(other_, LOCK_EX | LOCK_NB), 0);
    struct stat info {};
    ::fstat(other_, &info);
    others_ = shell::FileId::of(info);
  }

  When when_;
  fs::path folder_;
  int other_ = -1;
  shell::FileId others_;
};

TEST(SingleInstanceTest, ALockClaimedByAnotherStartBetweenTheLookAndTheActIsNeverMovedNorRunBeside) {
  static const struct {
    const char* name;
    SwappingFiles::When when;
  } cases[] = {
      {"a folder in the lock's name, swapped before it is set aside", SwappingFiles::When::kBeforeSetAside},
      {"a free lock, swapped just after it was locked", SwappingFiles::When::kAfterLocking},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store::testing::TempDataHome home;
    fs::create_directories(home.folder());
    if (c.when == SwappingFiles::When::kBeforeSetAside) fs::create_directories(home.folder() / "instance.lock");
    SwappingFiles files(c.when, home.folder());
    auto ready = ready_data_folder(files, home.folder());
    ASSERT_TRUE(ready.ok());
    auto claimed = claim_single_instance(ready.value().folder, [] {});
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_FALSE(claimed.value().running) << "runs beside the other start";
    EXPECT_EQ(id_of(home.folder() / "instance.lock"), files.others()) << "the other start's lock was moved";
  }
}

// A running copy that does not answer (stopped in its terminal, a debugger) is told so within a short while,
// also once its listener's queue is full; a later start never hangs.
TEST(SingleInstanceTest, ARunningCopyThatDoesNotAnswerIsToldWithinAShortWhile) {
  for (const bool queue_full : {false, true}) {
    SCOPED_TRACE(queue_full ? "its queue full" : "its queue free");
    store::testing::TempDataHome home;
    fs::create_directories(home.folder());
    // This test is the running copy: it holds the lock and listens, but takes no connection.
    const int lock = hold_lock_naming(home.folder(), "quillet-instance-00112233445566778899aabbccddeef0");
    ASSERT_GE(lock, 0);
    sockaddr_un address{};
    const socklen_t length = listener_address(home.folder(), &address);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::vector<int> queued;
    while (queue_full) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        break;
      }
      queued.push_back(fd);
    }

    auto result = std::make_shared<std::atomic<int>>(-1);
    const auto started = std::chrono::steady_clock::now();
    std::thread later([result, folder = home.folder()] {
      auto claimed = claim(folder, [] {});
      *result = !claimed.ok() ? 2 : claimed.value().running ? 3 : claimed.value().no_answer ? 1 : 0;
    });
    bool ended = false;
    while (std::chrono::steady_clock::now() - started < 15s && !(ended = result->load() >= 0)) {
      std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
      later.detach();  // hanging in connect: the test has seen enough
      ADD_FAILURE() << "the later start hangs";
    } else {
      later.join();
      EXPECT_EQ(result->load(), 1) << "0: handed over, 2: failed, 3: runs beside it";
      EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    }
    for (const int fd : queued) close(fd);
    close(listener);
    close(lock);
  }
}

// Out of descriptors for a moment: the listener keeps listening and serves the next start.
TEST(SingleInstanceTest, TheListenerKeepsListeningAfterAFailedAccept) {
  store::testing::TempDataHome home;
  std::atomic<int> forward{0};
  auto first = claim(home.folder(), [&] { ++forward; });
  ASSERT_TRUE(first.ok() && first.value().running);
  sockaddr_un address;
  const socklen_t length = listener_address(home.folder(), &address);

  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  {
    // No descriptor is free: the lowest free one becomes the limit.
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    std::this_thread::sleep_for(300ms);  // the listener's accept fails with EMFILE meanwhile
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  }
  close(client);
  EXPECT_EQ(forward.load(), 0);

  auto later = claim(home.folder(), [] {});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(later.value().handed_over) << "the listener stopped listening";
  EXPECT_TRUE(wait_for(forward, 1));
}

// A data folder is made private by taking others' rights away; the owner's own are never added.
TEST(SingleInstanceTest, MakingTheDataFolderPrivateTakesOthersRightsAndNeverAddsTheOwners) {
  static const struct {
    fs::perms before, after;
  } cases[] = {{fs::perms(0777), fs::perms(0700)},
               {fs::perms(0750), fs::perms(0700)},
               {fs::perms(0500), fs::perms(0500)},
               {fs::perms(0555), fs::perms(0500)}};
  for (const auto& c : cases) {
    store::testing::TempDataHome home;
    fs::create_directories(home.folder());
    fs::permissions(home.folder(), c.before);
    auto ready = ready_data_folder(shell::system_files(), home.folder());
    ASSERT_TRUE(ready.ok()) << ready.error();
    EXPECT_EQ(fs::status(home.folder()).permissions() & fs::perms::mask, c.after)
        << "from " << static_cast<int>(c.before);
    fs::permissions(home.folder(), fs::perms(0700));
  }
}

// A lock file of the user's own made unreadable (mode 000) is given its mode back; the start goes on.
TEST(SingleInstanceTest, AnUnreadableLockOfTheUsersOwnIsGivenItsModeBack) {
  if (geteuid() != 0) GTEST_SKIP() << "running as the user nobody needs root";
  store::testing::TempDataHome home;
  fs::create_directories(home.folder());
  const fs::path lock = home.folder() / "instance.lock";
  std::ofstream(lock) << "quillet-instance-0123456789abcdef0123456789abcdef";
  fs::permissions(home.root(), fs::perms(0755));
  ASSERT_EQ(chown(home.folder().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  fs::permissions(lock, fs::perms::none);

  const pid_t child = start_as_another_user([&] {
    auto claimed = claim(home.folder(), [] {});
    if (!claimed.ok()) return 1;
    return claimed.value().running ? 0 : 2;
  });
  EXPECT_EQ(wait_exit(child), 0) << "1: the start failed, 2: it did not run";
  EXPECT_EQ(fs::status(lock).permissions() & fs::perms::mask, fs::perms(0600));
  EXPECT_FALSE(fs::exists(home.folder() / "instance.lock.aside.1"));
}

}  // namespace
}  // namespace host
