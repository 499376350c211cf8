#pragma once
// The X bounding shape of a transparent window. From each show until its
// page has reported what it drew and the web view has drawn it (or a short
// while has passed), nothing of the window shows but one pixel (without
// any, WebKit would not draw): the first frame of a showing would otherwise
// be the last frame of the one before, as the web view keeps it while
// hidden. Then over a compositor the whole window shows, with the page's own
// transparency; without one, where the page is transparent the desktop
// would show black, so the window takes the page's last outline (none
// before its first report). Follows the screen's compositing as it comes
// and goes. Main thread only.

#include <gtk/gtk.h>

#include <optional>

#include "platform/page_bridge/page_outline.h"

namespace tavik::platform {

class WindowShape {
 public:
  // `content`: the window's web view; `accelerated`: whether it draws with
  // accelerated compositing always.
  WindowShape(GtkWidget* window, GtkWidget* content, bool accelerated);
  ~WindowShape();
  WindowShape(const WindowShape&) = delete;
  WindowShape& operator=(const WindowShape&) = delete;

  // Right before the window is shown.
  void conceal();
  // The page's report: what it drew opaque, or nothing.
  void set_outline(std::optional<PageOutline> outline);

 private:
  void reveal();
  void reveal_after(guint ms);
  void apply();

  GtkWidget* window_;
  GtkWidget* content_;
  GdkScreen* screen_;
  bool accelerated_;
  gulong composited_handler_ = 0;
  gulong draw_handler_ = 0;
  guint reveal_timer_ = 0;
  bool concealed_ = false;
  bool awaiting_drawing_ = false;  // reported: revealed as the web view next draws
  std::optional<PageOutline> outline_;
  std::optional<PageOutline> last_drawn_;  // the last outline that was not nothing
};

}  // namespace tavik::platform
