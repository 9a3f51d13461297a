// The page files under the application's own origin: a secure, CORS-enabled URI scheme of the web context.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app_context.h"

namespace shell {

// `context` must outlive the web context.
void register_page_scheme(WebKitWebContext* web_context, const AppContext* context);

}  // namespace shell
