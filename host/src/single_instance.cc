#include "host/single_instance.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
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

namespace host {
namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kBringForward[] = "bring-forward\n";
constexpr char kCameForward[] = "came-forward\n";
// How long a later start waits for the running copy in all: to find its listener, and for its answer.
constexpr auto kAnswerWithin = std::chrono::seconds(4);
constexpr char kNamePrefix[] = "quillet-instance-";
constexpr std::size_t kNameRandomBytes = 16;
constexpr std::size_t kNameSize = sizeof kNamePrefix - 1 + 2 * kNameRandomBytes;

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
std::string published_name(const shell::LockFile& lock) {
  auto text = lock.read(kNameSize + 1);
  if (!text || !well_formed(text.value())) return {};
  return text.value();
}

// The name a running instance listens on when it could not write its own into the lock file (a full disk leaves
// the file empty): made from this user and the lock file's identity, so that a later start finds it without
// reading anything. Another user could take it first; the peer check then keeps the two apart.
std::string fallback_name(const shell::LockFile& lock) {
  char text[kNameSize + 1];
  std::snprintf(text, sizeof text, "%s%08x%08x%016llx", kNamePrefix, static_cast<unsigned>(::geteuid()),
                static_cast<unsigned>(lock.id().device), static_cast<unsigned long long>(lock.id().inode));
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

// Only a process of this user may bring the window forward, and only a listener of this user is told to.
bool peer_is_this_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::geteuid();
}

enum class Asked { kAnswered, kNoAnswer, kNotReached };

using Clock = std::chrono::steady_clock;

// Asks the listener at `name` to come forward and waits for its answer until `deadline`. Nothing here blocks
// past it: the connection is made without waiting (a listener whose queue is full refuses at once), and the
// answer is waited for with a bound.
Asked tell_to_come_forward(const std::string& name, Clock::time_point deadline) {
  sockaddr_un address;
  const socklen_t length = abstract_address(name, &address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Asked::kNotReached;
  Asked asked = Asked::kNotReached;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // A listener that takes no connection any more: its queue is full.
    if (errno == EAGAIN) asked = Asked::kNoAnswer;
  } else if (peer_is_this_user(fd) && ::send(fd, kBringForward, sizeof kBringForward - 1, MSG_NOSIGNAL) ==
                                          static_cast<ssize_t>(sizeof kBringForward - 1)) {
    asked = Asked::kNoAnswer;
    char answer[sizeof kCameForward] = {};
    std::size_t got = 0;
    while (got < sizeof kCameForward - 1) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd wait{fd, POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t part = ::recv(fd, answer + got, sizeof kCameForward - 1 - got, 0);
      if (part < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (part <= 0) break;
      got += static_cast<std::size_t>(part);
    }
    if (got == sizeof kCameForward - 1 && std::memcmp(answer, kCameForward, got) == 0) asked = Asked::kAnswered;
  }
  ::close(fd);
  return asked;
}

// Asks the running instance to come forward. It may still be starting its listener, so a missing name or a
// refused connection is tried again until the deadline; a lock file left empty is no reason to give up: the
// fallback name is tried as well.
Asked ask_running_instance(const shell::LockFile& lock) {
  const std::string fallback = fallback_name(lock);
  const Clock::time_point deadline = Clock::now() + kAnswerWithin;
  Asked result = Asked::kNotReached;
  for (bool first = true; first || Clock::now() < deadline; first = false) {
    if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const std::string& name : {published_name(lock), fallback}) {
      if (name.empty()) continue;
      const Asked asked = tell_to_come_forward(name, deadline);
      if (asked == Asked::kAnswered) return asked;
      if (asked == Asked::kNoAnswer) result = asked;
    }
  }
  return result;
}

}  // namespace

struct RunningInstance::Parts {
  explicit Parts(shell::LockFile held) : lock(std::move(held)) {}
  shell::LockFile lock;
  int listen_fd = -1;
  std::function<void()> bring_forward;
  std::thread listener;
  std::atomic<bool> stopping{false};

  void listen_loop() {
    for (;;) {
      const int connection = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (stopping) return;
        // Out of descriptors or memory for now, or a connection gone before it was taken: listening goes on.
        if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      char message[sizeof kBringForward] = {};
      timeval wait{1, 0};
      (void)::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t got = ::recv(connection, message, sizeof message - 1, MSG_WAITALL);
      const bool asked = got == static_cast<ssize_t>(sizeof kBringForward - 1) &&
                         std::memcmp(message, kBringForward, sizeof kBringForward - 1) == 0;
      const bool allowed = peer_is_this_user(connection);
      if (asked && allowed) {
        (void)::send(connection, kCameForward, sizeof kCameForward - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      ::close(connection);
      if (asked && allowed) bring_forward();
    }
  }
};

RunningInstance::RunningInstance(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

RunningInstance::~RunningInstance() {
  if (parts_->listen_fd >= 0) {
    parts_->stopping = true;
    ::shutdown(parts_->listen_fd, SHUT_RDWR);
    if (parts_->listener.joinable()) parts_->listener.join();
    ::close(parts_->listen_fd);
  }
}

shell::Result<DataFolder> ready_data_folder(shell::Files& files, const std::filesystem::path& path) {
  auto made = shell::make_folders(files, path);
  if (!made) return made.as_error();
  DataFolder ready{std::move(made.value()), {}};
  // Made private only when the name itself is the folder opened, not a link to it.
  std::filesystem::path normal = path.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  auto parent = shell::open_folder(files, normal.parent_path());
  if (!parent) return parent.as_error();
  auto named = shell::stat_at(parent.value(), normal.filename().string());
  auto opened = shell::stat_of(ready.folder);
  if (!named) return named.as_error();
  if (!opened) return opened.as_error();
  if (S_ISLNK(named.value().st_mode) || shell::FileId::of(named.value()) != shell::FileId::of(opened.value())) {
    return ready;
  }
  if (shell::FileStatus made_private = shell::make_private(ready.folder); !made_private) {
    ready.not_private = made_private.error().message;
  }
  return ready;
}

shell::Result<InstanceClaim> claim_single_instance(const shell::Folder& data_folder,
                                                   std::function<void()> bring_forward) {
  auto locked = shell::lock_file(data_folder, kLockName);
  if (!locked) return locked.as_error();
  if (!locked.value().held()) {
    InstanceClaim claim;
    const Asked asked = ask_running_instance(locked.value());
    claim.handed_over = asked == Asked::kAnswered;
    claim.no_answer = asked == Asked::kNoAnswer;
    return claim;
  }

  auto parts = std::make_unique<RunningInstance::Parts>(std::move(locked.value()));
  parts->bring_forward = std::move(bring_forward);
  const shell::LockFile& lock = parts->lock;

  // A name left in the lock file by an instance that ended names no listener: it is replaced here. When no name
  // can be written, the listener takes the fallback name and the file is emptied. Without a listener the
  // program still runs as the one instance; later starts then just end.
  int listen_fd = -1;
  if (const auto name = fresh_name()) {
    listen_fd = listen_on(*name);
    if (listen_fd >= 0 && !lock.replace(*name)) {
      ::close(listen_fd);
      listen_fd = -1;
    }
  }
  if (listen_fd < 0) {
    (void)lock.clear();
    listen_fd = listen_on(fallback_name(lock));
  }
  if (listen_fd >= 0) {
    parts->listen_fd = listen_fd;
    parts->listener = std::thread([p = parts.get()] { p->listen_loop(); });
  }
  InstanceClaim claim;
  claim.running = std::make_unique<RunningInstance>(std::move(parts));
  return claim;
}

}  // namespace host
