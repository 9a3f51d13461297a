// Looking up the embedded page files.
#pragma once

#include <string_view>

#include "config/app_context.h"

namespace config {

// The file stored under exactly `path` ("/index.html", "/assets/…"), or null.
const PageFile* find_page_file(const PageFileTable& table, std::string_view path);

// The hash sources listed for the page at `path` besides the injected scripts' (none when unlisted).
std::span<const std::string_view> page_hash_sources(const PageFileTable& table, std::string_view path);

}  // namespace config
