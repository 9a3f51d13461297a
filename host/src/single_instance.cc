#include "host/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "store/data_folder.h"

namespace tillet_lib {
namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
constexpr char kBringForward[] = "bring-forward\n";

shell::Error os_error(int code) {
  return shell::failure(std::system_category().message(code) + " (os error " + std::to_string(code) + ")");
}

bool socket_address(const std::filesystem::path& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.native().size());
  return true;
}

// Asks the running instance to come forward. It may still be starting its listener, so a refused
// connection is tried again for a short while; after that the hand-over is given up.
void ask_running_instance(const std::filesystem::path& socket_path) {
  sockaddr_un address;
  if (!socket_address(socket_path, &address)) return;
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      (void)::send(fd, kBringForward, sizeof kBringForward - 1, MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Only a process of this user may bring the window forward.
bool from_same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

struct RunningInstance::Parts {
  int lock_fd = -1;
  int listen_fd = -1;
  std::filesystem::path socket_path;
  std::function<void()> bring_forward;
  std::thread listener;

  void listen_loop() {
    for (;;) {
      const int connection = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      char message[sizeof kBringForward] = {};
      timeval wait{1, 0};
      (void)::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t got = ::recv(connection, message, sizeof message - 1, MSG_WAITALL);
      const bool asked = got == static_cast<ssize_t>(sizeof kBringForward - 1) &&
                         std::memcmp(message, kBringForward, sizeof kBringForward - 1) == 0;
      const bool allowed = from_same_user(connection);
      ::close(connection);
      if (asked && allowed) bring_forward();
    }
  }
};

RunningInstance::RunningInstance(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

RunningInstance::~RunningInstance() {
  if (parts_->listen_fd >= 0) {
    ::shutdown(parts_->listen_fd, SHUT_RDWR);
    if (parts_->listener.joinable()) parts_->listener.join();
    ::close(parts_->listen_fd);
    ::unlink(parts_->socket_path.c_str());
  }
  ::close(parts_->lock_fd);
}

shell::Result<InstanceClaim> claim_single_instance(const std::filesystem::path& data_folder,
                                                   std::function<void()> bring_forward) {
  if (const std::error_code error = create_private_folders(data_folder)) return os_error(error.value());

  const std::filesystem::path lock_path = data_folder / kLockName;
  const std::filesystem::path socket_path = data_folder / kSocketName;
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return os_error(errno);
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(lock_fd);
    if (code != EWOULDBLOCK) return os_error(code);
    ask_running_instance(socket_path);
    return InstanceClaim{};
  }

  auto parts = std::make_unique<RunningInstance::Parts>();
  parts->lock_fd = lock_fd;
  parts->socket_path = socket_path;
  parts->bring_forward = std::move(bring_forward);

  // Holding the lock makes a socket file found here a leftover of an instance that ended without removing it.
  // Without a listener the program still runs as the one instance; later starts then just end.
  sockaddr_un address;
  if (socket_address(socket_path, &address)) {
    ::unlink(socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::chmod(socket_path.c_str(), 0600) == 0 && ::listen(fd, 4) == 0) {
      parts->listen_fd = fd;
      parts->listener = std::thread([p = parts.get()] { p->listen_loop(); });
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  return InstanceClaim{std::make_unique<RunningInstance>(std::move(parts))};
}

}  // namespace tillet_lib
