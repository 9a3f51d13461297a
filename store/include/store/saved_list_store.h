// The saved list on disk: tillet.json in the application data folder, replaced whole through a staging file
// beside it, and set aside under a time-stamped name when the page cannot read it. The text is opaque here.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/command.h"
#include "shell/files.h"
#include "shell/result.h"
#include "shell/state_registry.h"
#include "store/saved_list_memory.h"

namespace store {

using WallClock = std::chrono::system_clock::time_point (*)();

std::chrono::system_clock::time_point system_clock_now();

// The store of one program: the file calls it makes, its wall clock, and its memory of the last file it read or
// wrote. The host registers one as managed state for the life of the program.
class SavedListStore {
 public:
  explicit SavedListStore(shell::Files& files = shell::system_files(), WallClock now = &system_clock_now)
      : files_(files), now_(now) {}

  // The saved list's whole text, or nullopt when there is none; read where the link rule finds it. Fails at
  // once with "not a regular file" for a FIFO, device or socket in its place, with the reason for a link that
  // is not followed, and with "stream did not contain valid UTF-8" for bytes that are not UTF-8.
  shell::Result<std::optional<std::string>> load(shell::App& app);

  // Writes `contents` to a staging file made anew beside the list's file (under the first name that no file
  // has, "<name>.tmp" first), flushes it, renames it over the file and flushes the folder; a followed link's
  // target keeps its mode. A file that is not the one last read or written (changed by someone else, or made
  // where there was none) is first set aside as quarantine does; its full path as UTF-8 text is then the
  // result, else nullopt. On failure the saved list keeps its old text and the staging file made is removed.
  shell::Result<std::optional<std::string>> save(shell::App& app, std::string_view contents);

  // Sets the list's file (or a link that is not followed) aside in its folder under the first free name
  // "tillet.corrupt.<ms>.json", never replacing one; gives that full path as UTF-8 text.
  shell::Result<std::string> quarantine(shell::App& app);

  const SavedListMemory& memory() const { return memory_; }

 private:
  shell::Files& files_;
  WallClock now_;
  SavedListMemory memory_;
};

// The full path of tillet.json; makes the data folder (with its parents, private to the user) on every call.
shell::Result<std::filesystem::path> saved_list_path(shell::App& app, shell::Files& files = shell::system_files());

// `path` with ".tmp" after its file name: tillet.json.tmp.
std::filesystem::path staging_path(const std::filesystem::path& path);

// "tillet.corrupt.<ms since 1970>.json"; 0 for a clock before 1970.
std::string set_aside_name(std::chrono::system_clock::time_point now);

// The identity under which the store is registered and looked up ("store::SavedListStore").
shell::StateKey saved_list_store_type_key();

// The store as the argument `store` of the request's command, or the shell's state-not-managed error.
shell::Result<SavedListStore*> saved_list_store_arg(const shell::CommandRequest& request);

// The registry's release function for the store.
void release_saved_list_store(void* store);

}  // namespace store
