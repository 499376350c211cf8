#include "platform/windows/window_styles.h"

namespace tavik::platform {

WindowStyles window_styles(const WindowOptions& o) {
  WindowStyles s;
  bool resizable = o.resizable.value_or(true);
  if (o.decorations.value_or(true)) {
    s.style = WS_OVERLAPPEDWINDOW;
    if (!resizable) s.style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    // No frame, no title bar; a program-placed window needs no resize border.
    s.style = WS_POPUP;
  }
  s.style |= WS_CLIPCHILDREN;
  if (o.always_on_top.value_or(false)) s.ex_style |= WS_EX_TOPMOST;
  if (!o.focusable.value_or(true)) s.ex_style |= WS_EX_NOACTIVATE;
  // A tool window has no taskbar entry and, not being tied to one virtual
  // desktop, shows on all of them.
  if (o.skip_taskbar.value_or(false) || o.all_workspaces.value_or(false)) s.ex_style |= WS_EX_TOOLWINDOW;
  if (o.transparent.value_or(false)) s.ex_style |= WS_EX_LAYERED;
  return s;
}

}  // namespace tavik::platform
