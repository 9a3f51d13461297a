// Saves the text given as the one argument once, into $XDG_DATA_HOME/<test identifier>, and exits with 0 on
// success or 1 with the error text on standard error. Run under strace by save_syscalls_test.
#include <cstdio>

#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  shell::testing::StandInApp app;
  const auto saved = store::SavedListStore().save(app, argv[1]);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}
