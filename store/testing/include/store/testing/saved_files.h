// Test-only: the saved list in the data home a test runs with ($XDG_DATA_HOME, fresh from the display runner).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace store::testing {

// $XDG_DATA_HOME joined with the program's configured identifier: the folder the program keeps its files in.
std::filesystem::path data_folder();

// The saved list in that folder (tillet.json).
std::filesystem::path saved_list();

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The saved list parsed; a discarded value when it is missing or not JSON.
shell::Json saved_json();

// The saved list's `version`; 0 while there is none, as between setting a list aside and the next save.
int saved_version();

// The items of the saved list's tillet, in order; none when it is missing or not JSON.
std::vector<shell::Json> saved_items();

// Their texts.
std::vector<std::string> saved_item_texts();

// Writes `bytes` to `path` whole, making its folder first.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The page's notice for a failed save, before the error's text.
inline constexpr char kSaveFailed[] = "Couldn't save \u2014 your list is only in this window. ";

}  // namespace store::testing
