// Saves successive states into $XDG_DATA_HOME/<test identifier> until it is killed. Tells its parent on
// standard output "begin <n>" before and "done <n>" after each save. With --in-place it writes the saved
// list directly instead (the unsound way, to show what the crash test catches).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_state.h"
#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"

namespace {

void tell(const std::string& line) {
  const std::string text = line + "\n";
  (void)::write(STDOUT_FILENO, text.data(), text.size());
}

bool save_in_place(shell::testing::StandInApp& app, const std::string& text) {
  auto path = store::saved_list_path(app);
  if (!path) return false;
  const int fd = ::open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool in_place = argc > 2 && std::string(argv[2]) == "--in-place";
  shell::testing::StandInApp app;
  store::SavedListStore store;
  for (long n = std::atol(argv[1]);; ++n) {
    const std::string text = store::testing::crash_state(n);
    tell("begin " + std::to_string(n));
    const bool saved = in_place ? save_in_place(app, text) : store.save(app, text).ok();
    if (!saved) return 1;
    tell("done " + std::to_string(n));
  }
}
