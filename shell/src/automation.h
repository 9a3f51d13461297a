// Lets a WebDriver session (WebKitWebDriver) drive the application's page: only for a context that asks for it.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace shell {

// Allows automation on `web_context`. A session that starts is named `name` and, asked for a browsing context,
// is given the view `existing_view` returns (the application's own window; null when there is none yet).
void allow_automation(WebKitWebContext* web_context, std::string name, std::function<WebKitWebView*()> existing_view);

}  // namespace shell
