#include "host/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "test_app.h"

namespace tillet_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wait_for(const std::atomic<int>& count, int wanted) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (count.load() >= wanted) return true;
    std::this_thread::sleep_for(5ms);
  }
  return count.load() >= wanted;
}

TEST(SingleInstanceTest, ALaterStartHandsOverAndTheFirstComesForward) {
  tillet_test::TempDataHome home;
  std::atomic<int> first_forward{0};
  auto first = claim_single_instance(home.folder(), [&] { ++first_forward; });
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first.value().running);
  EXPECT_TRUE(fs::is_directory(home.folder()));
  EXPECT_EQ(fs::status(home.folder()).permissions() & fs::perms::mask, fs::perms::owner_all)
      << "the data folder is made private to its user";

  for (int start = 1; start <= 2; ++start) {
    std::atomic<int> later_forward{0};
    auto later = claim_single_instance(home.folder(), [&] { ++later_forward; });
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_FALSE(later.value().running) << "start " << start;
    EXPECT_TRUE(wait_for(first_forward, start)) << "start " << start;
    EXPECT_EQ(later_forward.load(), 0);
  }
}

TEST(SingleInstanceTest, TheFolderIsFreeAgainOnceTheInstanceEnds) {
  tillet_test::TempDataHome home;
  {
    auto first = claim_single_instance(home.folder(), [] {});
    ASSERT_TRUE(first.ok() && first.value().running);
  }
  auto next = claim_single_instance(home.folder(), [] {});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(next.value().running);
}

TEST(SingleInstanceTest, ASocketLeftByAKilledInstanceIsReplaced) {
  tillet_test::TempDataHome home;
  fs::create_directories(home.folder());
  const fs::path stale = home.folder() / "instance.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the file stays, nobody listens

  std::atomic<int> forward{0};
  auto first = claim_single_instance(home.folder(), [&] { ++forward; });
  ASSERT_TRUE(first.ok() && first.value().running);
  auto later = claim_single_instance(home.folder(), [] {});
  ASSERT_TRUE(later.ok());
  EXPECT_FALSE(later.value().running);
  EXPECT_TRUE(wait_for(forward, 1));
}

TEST(SingleInstanceTest, OtherMessagesDoNotBringItForward) {
  tillet_test::TempDataHome home;
  std::atomic<int> forward{0};
  auto first = claim_single_instance(home.folder(), [&] { ++forward; });
  ASSERT_TRUE(first.ok() && first.value().running);
  for (const char* message : {"", "bring", "raise\n", "bring-forward"}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (home.folder() / "instance.sock").c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    (void)send(fd, message, std::strlen(message), MSG_NOSIGNAL);
    close(fd);
  }
  // A proper request after them is still served, and is the only one that counts.
  auto later = claim_single_instance(home.folder(), [] {});
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(wait_for(forward, 1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(forward.load(), 1);
}

TEST(SingleInstanceTest, AFolderThatCannotBeMadeIsTheSystemError) {
  tillet_test::TempDataHome home;
  fs::create_directories(home.root());
  { std::ofstream(home.root() / "file") << "x"; }
  auto claim = claim_single_instance(home.root() / "file" / "folder", [] {});
  ASSERT_FALSE(claim.ok());
  EXPECT_EQ(claim.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tillet_lib
