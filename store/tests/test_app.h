// A stand-in application for native tests: the data folder comes from XDG_DATA_HOME like the shell's, and
// quitting is recorded instead of ending the test process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/app.h"

namespace tillet_test {

inline constexpr char kTestIdentifier[] = "org.quillet.test";

// exit_process throws this instead of ending the process.
struct ProcessExit {
  int code;
};

class TestApp : public shell::App, public std::enable_shared_from_this<TestApp> {
 public:
  TestApp() { context_.identifier = kTestIdentifier; }

  shell::StateRegistry& state() override { return registry_; }
  std::shared_ptr<shell::Window> webview_window(std::string_view) override { return nullptr; }
  shell::Status emit(std::string_view, const shell::Json&) override { return shell::success(); }
  shell::Status request_exit(int code) override {
    exit_requests.push_back(code);
    if (!exit_loop_running) return shell::failure("the event loop is gone");
    return shell::success();
  }
  void cleanup_before_exit() override { ++cleanups; }
  [[noreturn]] void exit_process(int code) override { throw ProcessExit{code}; }

  shell::Result<std::filesystem::path> app_data_dir() override {
    if (!data_dir_error.empty()) return shell::failure(data_dir_error);
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
      base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      base = std::filesystem::path(home) / ".local" / "share";
    } else {
      return shell::failure("could not resolve the user data folder");
    }
    return base / context_.identifier;
  }

  const shell::AppContext& context() const override { return context_; }
  // Only for a stand-in owned by a shared_ptr (std::bad_weak_ptr otherwise).
  shell::AppHandle handle() override { return shared_from_this(); }

  std::vector<int> exit_requests;
  bool exit_loop_running = true;
  int cleanups = 0;
  std::string data_dir_error;

 private:
  shell::StateRegistry registry_;
  shell::AppContext context_;
};

// A fresh XDG_DATA_HOME for the life of the object; the previous value comes back afterwards.
class TempDataHome {
 public:
  TempDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-store-XXXXXX").string();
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
  std::filesystem::path folder() const { return root_ / kTestIdentifier; }
  std::filesystem::path saved_list() const { return folder() / "tillet.json"; }
  std::filesystem::path staging() const { return folder() / "tillet.json.tmp"; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<std::string> old_;
};

}  // namespace tillet_test
