#include "host/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "shell/os_error.h"
#include "shell/rename_aside.h"
#include "store/data_folder.h"
#include "store/file_system.h"

namespace host {
namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kBringForward[] = "bring-forward\n";
constexpr char kNamePrefix[] = "quillet-instance-";
constexpr std::size_t kNameRandomBytes = 16;
constexpr std::size_t kNameSize = sizeof kNamePrefix - 1 + 2 * kNameRandomBytes;

using shell::os_error;

// A fresh name in the abstract socket namespace, which has no path and so no length limit of the data folder's.
// The namespace is shared by every user of the machine: the name is random, so that nobody can take it first,
// and it is made known only through the lock file, which is the user's alone.
std::optional<std::string> fresh_name() {
  unsigned char bytes[kNameRandomBytes];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = kNamePrefix;
  for (const unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  return name;
}

bool well_formed(const std::string& name) {
  if (name.size() != kNameSize || !name.starts_with(kNamePrefix)) return false;
  for (std::size_t i = sizeof kNamePrefix - 1; i < name.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

socklen_t abstract_address(const std::string& name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The name that the running instance wrote into the lock file; empty while it has written none yet.
std::string published_name(int lock_fd) {
  char buffer[kNameSize + 1];
  const ssize_t got = ::pread(lock_fd, buffer, sizeof buffer, 0);
  if (got <= 0) return {};
  std::string name(buffer, static_cast<std::size_t>(got));
  return well_formed(name) ? name : std::string();
}

// Written over the old name before the rest is cut, so that a name left by an ended instance lends its space on
// a full disk.
bool publish_name(int lock_fd, const std::string& name) {
  return ::pwrite(lock_fd, name.data(), name.size(), 0) == static_cast<ssize_t>(name.size()) &&
         ::ftruncate(lock_fd, static_cast<off_t>(name.size())) == 0;
}

// The name a running instance listens on when it could not write its own into the lock file (a full disk leaves
// the file empty): made from this user and the lock file's identity, so that a later start finds it without
// reading anything. Another user could take it first; the peer check then keeps the two apart.
std::string fallback_name(int lock_fd) {
  struct stat info {};
  if (::fstat(lock_fd, &info) != 0) return {};
  char text[kNameSize + 1];
  std::snprintf(text, sizeof text, "%s%08x%08x%016llx", kNamePrefix, static_cast<unsigned>(::geteuid()),
                static_cast<unsigned>(info.st_dev), static_cast<unsigned long long>(info.st_ino));
  return text;
}

// Binds and listens on `name`; -1 when it cannot.
int listen_on(const std::string& name) {
  sockaddr_un address;
  const socklen_t length = abstract_address(name, &address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0) return fd;
  ::close(fd);
  return -1;
}

bool lock_of_this_user(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Opens the lock file. It is written to, so it is never opened through a link (a data folder that others may
// write to could hold one pointing anywhere), and only a regular file of this user with no other name will do
// (a hard link could make it some other file of the user's). Whatever else holds its name is set aside and the
// file made afresh: a symbolic link is removed (its target is never touched), anything else renamed aside.
// Opening does not wait on a FIFO planted in between.
shell::Result<int> open_lock(const std::filesystem::path& lock_path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat found {};
    if (::lstat(lock_path.c_str(), &found) == 0) {
      if (S_ISLNK(found.st_mode)) {
        if (::unlink(lock_path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
        continue;
      }
      if (!lock_of_this_user(found)) {
        if (const int code = shell::rename_aside(lock_path); code != 0 && code != ENOENT) return os_error(code);
        continue;
      }
    } else if (errno != ENOENT) {
      return os_error(errno);
    }
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Something else took the name since it was looked at: look again.
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) continue;
      return os_error(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      return os_error(code);
    }
    if (lock_of_this_user(info)) return fd;
    ::close(fd);  // planted since it was looked at: look again
  }
  return shell::failure("the lock's name keeps being taken by something other than the lock");
}

// Only a process of this user may bring the window forward, and only a listener of this user is told to.
bool peer_is_this_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::geteuid();
}

bool tell_to_come_forward(const std::string& name) {
  sockaddr_un address;
  const socklen_t length = abstract_address(name, &address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && peer_is_this_user(fd)) {
    sent = ::send(fd, kBringForward, sizeof kBringForward - 1, MSG_NOSIGNAL) ==
           static_cast<ssize_t>(sizeof kBringForward - 1);
  }
  ::close(fd);
  return sent;
}

// Asks the running instance to come forward. It may still be starting its listener, so a missing name or a
// refused connection is tried again for a short while; after that the hand-over is given up. True when the
// request went to a listener of this user.
// A lock file left empty is no reason to give up: the fallback name is tried as well.
bool ask_running_instance(int lock_fd) {
  const std::string fallback = fallback_name(lock_fd);
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string name = published_name(lock_fd);
    if (!name.empty() && tell_to_come_forward(name)) return true;
    if (!fallback.empty() && tell_to_come_forward(fallback)) return true;
  }
  return false;
}

}  // namespace

struct RunningInstance::Parts {
  int lock_fd = -1;
  int listen_fd = -1;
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
      const bool allowed = peer_is_this_user(connection);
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
  }
  ::close(parts_->lock_fd);
}

shell::Result<InstanceClaim> claim_single_instance(const std::filesystem::path& data_folder,
                                                   std::function<void()> bring_forward) {
  if (const std::error_code error = store::create_private_folders(store::posix_file_system(), data_folder)) {
    return os_error(error.value());
  }
  // A folder made earlier, by hand or by an older version, is made private as a new one is.
  const std::error_code not_private = store::make_own_folder_private(store::posix_file_system(), data_folder);

  auto opened = open_lock(data_folder / kLockName);
  if (!opened) return shell::failure(opened.error());
  const int lock_fd = opened.value();
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code != EWOULDBLOCK) {
      ::close(lock_fd);
      return os_error(code);
    }
    InstanceClaim claim;
    claim.handed_over = ask_running_instance(lock_fd);
    ::close(lock_fd);
    return claim;
  }

  auto parts = std::make_unique<RunningInstance::Parts>();
  parts->lock_fd = lock_fd;
  parts->bring_forward = std::move(bring_forward);

  // A name left in the lock file by an instance that ended names no listener: it is replaced here. When no name
  // can be written, the listener takes the fallback name and the file is emptied. Without a listener the
  // program still runs as the one instance; later starts then just end.
  int listen_fd = -1;
  if (const auto name = fresh_name()) {
    listen_fd = listen_on(*name);
    if (listen_fd >= 0 && !publish_name(lock_fd, *name)) {
      ::close(listen_fd);
      listen_fd = -1;
    }
  }
  if (listen_fd < 0) {
    (void)::ftruncate(lock_fd, 0);
    if (const std::string fallback = fallback_name(lock_fd); !fallback.empty()) listen_fd = listen_on(fallback);
  }
  if (listen_fd >= 0) {
    parts->listen_fd = listen_fd;
    parts->listener = std::thread([p = parts.get()] { p->listen_loop(); });
  }
  InstanceClaim claim;
  claim.running = std::make_unique<RunningInstance>(std::move(parts));
  if (not_private) claim.folder_not_private = shell::os_error_text(not_private.value());
  return claim;
}

}  // namespace host
