// The page build, packed into the program when it is built (tools/page_packer): every file Brotli-compressed
// and keyed by its absolute path, with the hash sources of the scripts the shell injects.
#pragma once

#include "shell/app_context.h"

namespace config {

const shell::PageFileTable& packed_page_files();

}  // namespace config
