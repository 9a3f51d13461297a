// Test-only: the saved list in the data home a test runs with ($XDG_DATA_HOME, fresh from the display runner).
#pragma once

#include <filesystem>
#include <string>

#include "shell/command.h"

namespace tillet_lib::saved_files {

// $XDG_DATA_HOME joined with the program's configured identifier: the folder the program keeps its files in.
std::filesystem::path data_folder();

// The saved list in that folder (tillet.json).
std::filesystem::path saved_list();

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The saved list parsed; a discarded value when it is missing or not JSON.
shell::Json saved_json();

}  // namespace tillet_lib::saved_files
