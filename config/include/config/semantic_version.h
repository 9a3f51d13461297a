// Semantic Versioning 2.0.0 texts ("0.2.1", "1.0.0-rc.1+build.5"). Kept on purpose: the context holds the
// package's version parsed, at every start, so a malformed version text fails the start instead of shipping.
#pragma once

#include <string_view>

#include "shell/app_context.h"
#include "shell/result.h"

namespace config {

// Parses a whole version text; fails with the reason for anything that is not a valid version.
shell::Result<shell::PackageInfo::Version> parse_semantic_version(std::string_view text);

}  // namespace config
