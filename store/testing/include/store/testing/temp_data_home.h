// Test-only: a fresh data home for a stand-in application and the saved-list files it holds.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "shell/testing/stand_in_app.h"

namespace store::testing {

// A fresh XDG_DATA_HOME for the life of the object, made in `base` (by default the temporary folder); the
// previous value comes back afterwards.
class TempDataHome {
 public:
  explicit TempDataHome(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / "quillet-store-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = std::make_unique<std::string>(old);
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempDataHome() {
    if (old_) {
      setenv("XDG_DATA_HOME", old_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDataHome(const TempDataHome&) = delete;
  TempDataHome& operator=(const TempDataHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The data folder of a shell::testing::StandInApp, and the saved list and its staging file in it.
  std::filesystem::path folder() const { return root_ / shell::testing::kStandInIdentifier; }
  std::filesystem::path saved_list() const { return folder() / "tillet.json"; }
  std::filesystem::path staging() const { return folder() / "tillet.json.tmp"; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<std::string> old_;
};

}  // namespace store::testing
