// Making the data folder private to its user, and durable before the first file goes into it.
#pragma once

#include <filesystem>
#include <system_error>

namespace tillet_lib {

// Creates `folder` and every missing parent with mode 0700, the XDG base-directory rule for folders that a
// program creates, and flushes the folder holding each one made, so that the name outlives a power cut. A
// folder that exists keeps its mode. Returns the system error of the first step that failed.
std::error_code create_private_folders(const std::filesystem::path& folder);

// Whether `code`, from flushing a folder, says that its filesystem cannot flush folders at all (EINVAL, ENOTSUP):
// there is nothing more to do then.
bool folder_flush_unsupported(int code);

}  // namespace tillet_lib
