/*
 * Resolves an XDG base folder. An absolute variable wins, else the rule's default under an
 * absolute home, else the result is an empty path.
 */
#include "user_folders.h"

#include <glib.h>

#include <cstdlib>

namespace shell {
namespace {

struct Rule {
  const char* variable;
  const char* under_home;
};

Rule rule_for(UserFolder which) {
  switch (which) {
    case UserFolder::kData: return {"XDG_DATA_HOME", ".local/share"};
    case UserFolder::kCache: return {"XDG_CACHE_HOME", ".cache"};
    case UserFolder::kConfig: return {"XDG_CONFIG_HOME", ".config"};
  }
  // Reached only for a value outside the enum; falls back to the data folder.
  return {"XDG_DATA_HOME", ".local/share"};
}

// Null and empty both count as not absolute.
bool absolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

std::filesystem::path user_folder(UserFolder which, const char* variable, const char* home) {
  if (absolute(variable)) return variable;
  if (absolute(home)) return std::filesystem::path(home) / rule_for(which).under_home;
  return {};
}

std::filesystem::path user_folder(UserFolder which) {
  return user_folder(which, std::getenv(rule_for(which).variable), g_get_home_dir());
}

}  // namespace shell
