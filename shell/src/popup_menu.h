// A native popup menu built from the page's items.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell_operations.h"

namespace shell {

// Pops the menu up at the pointer of `trigger` (a recorded press; without one a menu shows nothing).
// `on_pick` runs on the main thread with the id of the item picked.
void popup_menu(GtkWidget* attach_to, const std::vector<MenuEntry>& entries, const GdkEvent* trigger,
                std::function<void(const std::string&)> on_pick);

}  // namespace shell
