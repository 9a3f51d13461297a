// Making the data folder private to its user, and durable before the first file goes into it.
#pragma once

#include <filesystem>
#include <system_error>

#include "store/file_system.h"

namespace store {

// Creates `folder` and every missing parent with mode 0700, the XDG base-directory rule for folders that a
// program creates, and flushes the folder holding each one made, so that the name outlives a power cut. A
// folder that exists keeps its mode. Returns the system error of the first step that failed.
std::error_code create_private_folders(FileSystem& files, const std::filesystem::path& folder);

// Makes `folder` 0700 when it is a folder of this user reached without a link, as a folder the program makes is;
// a link (the user's own choice of place) or a folder of another user keeps its mode. Returns the system error
// of the step that failed.
std::error_code make_own_folder_private(FileSystem& files, const std::filesystem::path& folder);

// Flushes `folder` itself, so that the names made or replaced in it last. A filesystem that cannot flush
// folders at all refuses with EINVAL or ENOTSUP: there is nothing more to do then, and that is no error.
std::error_code flush_folder(FileSystem& files, const std::filesystem::path& folder);

}  // namespace store
