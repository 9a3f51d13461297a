// Mounts for fault tests: a small tmpfs (a disk that fills up) and a read-only bind mount. Needs root (or
// CAP_SYS_ADMIN); tests skip when mounting is not permitted.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace hardening {

class MountPoint {
 public:
  MountPoint() = default;
  MountPoint(const MountPoint&) = delete;
  MountPoint& operator=(const MountPoint&) = delete;
  ~MountPoint() { unmount(); }

  // A tmpfs of `bytes` at `where` (created when missing). Empty string on success, else why it failed.
  std::string tmpfs(const std::filesystem::path& where, std::size_t bytes) {
    std::filesystem::create_directories(where);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return std::strerror(errno);
    where_ = where;
    return {};
  }

  // `folder` bound over itself, read-only.
  std::string read_only_bind(const std::filesystem::path& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::strerror(errno);
    where_ = folder;
    if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      const std::string why = std::strerror(errno);
      unmount();
      return why;
    }
    return {};
  }

  void unmount() {
    if (where_.empty()) return;
    ::umount2(where_.c_str(), MNT_DETACH);
    where_.clear();
  }

 private:
  std::filesystem::path where_;
};

// Fills the file system holding `folder` with one file until no byte fits; gives the filler's path.
inline std::filesystem::path fill_disk(const std::filesystem::path& folder) {
  const auto filler = folder / "filler.bin";
  FILE* out = std::fopen(filler.c_str(), "wb");
  if (!out) return filler;
  std::setvbuf(out, nullptr, _IONBF, 0);
  static const char block[4096] = {};
  while (std::fwrite(block, 1, sizeof block, out) == sizeof block) {
  }
  while (std::fwrite(block, 1, 1, out) == 1) {
  }
  std::fclose(out);
  return filler;
}

}  // namespace hardening
