/*
 * Brings an existing window with the given label to the front, or else creates it centred and
 * fixed in size; only a failed creation is logged, nothing is returned.
 */
#include "windows/show_window.h"

#include "core/log.h"
#include "windows/log_targets.h"

namespace tavik {

void show_window(AppShell& shell, std::string_view label, std::string_view title, double width, double height) {
  if (shell.window_exists(label)) {
    // Each request is made even when the one before it failed.
    (void)shell.restore_window(label);
    (void)shell.show(label);
    (void)shell.focus(label);
    return;
  }
  WindowOptions options;
  options.label = std::string(label);
  options.title = std::string(title);
  options.width = width;
  options.height = height;
  options.resizable = false;
  options.centered = true;
  // Restore, show and focus results on the path above are dropped unlogged; only this create path
  // reports its error.
  if (auto made = shell.create_window(options); !made) {
    log::error(kWindowsLog, "cannot open the {} window: {}", label, made.error());
  }
}

}  // namespace tavik
