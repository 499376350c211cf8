#pragma once

#include "platform/app_shell.h"
#include "windows/window_specs.h"

namespace tavik {

// Restores, shows and focuses the window with this label, or creates it
// (not resizable, centred). A failure to create it is logged, not returned.
void show_window(AppShell& shell, std::string_view label, std::string_view title, double width, double height);
inline void show_window(AppShell& shell, const WindowSpec& spec) {
  show_window(shell, spec.label, spec.title, spec.width, spec.height);
}

}  // namespace tavik
