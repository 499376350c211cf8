/*
 * Fills a WindowOptions from the indicator's spec in window_specs.h and passes it to the shell to
 * create; the window starts hidden and unfocusable, so showing and placing it happen elsewhere.
 */
#include "windows/indicator_window.h"

#include "windows/window_specs.h"

namespace tavik {

WindowOptions indicator_window_options() {
  WindowOptions o;
  o.label = std::string(kIndicatorWindow.label);
  o.title = std::string(kIndicatorWindow.title);
  o.width = kIndicatorWindow.width;
  o.height = kIndicatorWindow.height;
  o.resizable = true;
  o.visible = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.focused = false;
  o.focusable = false;
  o.all_workspaces = true;
  o.skip_taskbar = true;
  o.shadow = false;
  return o;
}

Result<void, std::string> create_indicator_window(AppShell& shell) {
  // The shell's Result is returned as it is, error text included.
  return shell.create_window(indicator_window_options());
}

}  // namespace tavik
