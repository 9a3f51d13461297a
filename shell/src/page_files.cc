/*
 * Linear lookups in the page file table: a file by its exact path, or the hash sources listed for
 * a page.
 */
#include "shell/app_context.h"

#include <algorithm>

namespace shell {

const PageFile* find_page_file(const PageFileTable& table, std::string_view path) {
  const auto it = std::find_if(table.files.begin(), table.files.end(),
                               [&](const PageFile& file) { return file.path == path; });
  return it == table.files.end() ? nullptr : &*it;
}

std::span<const std::string_view> page_hash_sources(const PageFileTable& table, std::string_view path) {
  for (const auto& [page, hashes] : table.page_hashes) {
    if (page == path) return hashes;
  }
  // A page with no entry yields an empty span.
  return {};
}

}  // namespace shell
