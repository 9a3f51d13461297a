// The saved list on disk: tillet.json in the application data folder, replaced whole through its staging
// sibling, and set aside under a time-stamped name when the page cannot read it. The text is opaque here.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/result.h"
#include "store/file_system.h"
#include "store/saved_list_memory.h"

namespace store {

using WallClock = std::chrono::system_clock::time_point (*)();

// What the store touches besides the application: the file system and the wall clock; and what it remembers of
// the saved list between commands, or nothing, when a save is to replace whatever it finds.
struct StoreEnv {
  FileSystem* files;
  WallClock now;
  SavedListMemory* memory = nullptr;
};

// The real file system and the system clock, without a memory.
StoreEnv system_store_env();

// The full path of tillet.json; creates the data folder (with its parents, private to the user) on every call.
shell::Result<std::filesystem::path> saved_list_path(shell::App& app, FileSystem& files);

// `path` with the extension of its file name replaced by "json.tmp".
std::filesystem::path staging_path(const std::filesystem::path& path);

// "tillet.corrupt.<ms since 1970>.json"; 0 for a clock before 1970.
std::string set_aside_name(std::chrono::system_clock::time_point now);

// The saved list's whole text, or nullopt when there is none; read where locate_saved_list finds it. Fails at
// once with "not a regular file" for a FIFO, device or socket in its place, with the reason for a link that is
// not followed, and with "stream did not contain valid UTF-8" for bytes that are not UTF-8. The memory keeps
// what was read.
shell::Result<std::optional<std::string>> load_state(shell::App& app, const StoreEnv& env = system_store_env());

// Writes `contents` to the staging sibling of the list's file (made anew, readable and writable by the user alone,
// never through a link; whatever else stands at its name is moved aside), flushes and closes it, renames it over
// the file and flushes the folder. A file that is not the one the memory holds (changed by someone else, or made
// where there was none) is first set aside as quarantine_state does; its full path as UTF-8 text is then the
// result, else nullopt. On failure the saved list keeps its old text.
shell::Result<std::optional<std::string>> save_state(shell::App& app, std::string_view contents,
                                                     const StoreEnv& env = system_store_env());

// Renames the list's file (or a link that is not followed) to its set-aside name in the same folder; gives that
// full path as UTF-8 text.
shell::Result<std::string> quarantine_state(shell::App& app, const StoreEnv& env = system_store_env());

}  // namespace store
