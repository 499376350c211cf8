#include "platform/linux/window_shape.h"

#include <utility>

#include "platform/linux/owners.h"

namespace tavik::platform {

namespace {

// A page that never reports (one still loading, or one without the
// bridge's report) is shown after this long all the same; and after a
// report, a web view that does not draw again (its page is still).
constexpr guint kRevealWithoutReportMs = 250;
constexpr guint kRevealWithoutDrawingMs = 50;
// A hidden page that never reports drawing nothing (one that keeps its
// error on the screen until hidden, or that does not report) is let go
// after this long; meanwhile nothing of it shows but the one pixel.
constexpr guint kUnmapWithoutReportMs = 1000;

CairoRegion outline_region(const PageOutline& outline, GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  CairoRegion region(cairo_region_create());
  for (const PixelSpan& row : outline_pixels(outline, width, height)) {
    cairo_rectangle_int_t r{row.left, row.y, row.right - row.left, 1};
    cairo_region_union_rectangle(region.get(), &r);
  }
  return region;
}

}  // namespace

WindowShape::WindowShape(GtkWidget* window, GtkWidget* content, bool accelerated)
    : window_(window), content_(content), screen_(gtk_widget_get_screen(window)), accelerated_(accelerated) {
  composited_handler_ = g_signal_connect_swapped(screen_, "composited-changed",
                                                 G_CALLBACK(+[](WindowShape* self) { self->apply(); }), this);
  // Drawn without accelerated compositing, a report may reach the shell
  // before the drawing it speaks of reaches the web view. The web view's
  // next drawing after the report holds it; revealed there, before that
  // drawing reaches the display, the window shows it at once. (With
  // accelerated compositing the drawing is there by the report, and
  // waiting for one more took about 20 ms longer.)
  draw_handler_ = g_signal_connect_swapped(content_, "draw", G_CALLBACK(+[](WindowShape* self) -> gboolean {
                                             if (self->awaiting_drawing_) self->reveal();
                                             return FALSE;
                                           }),
                                           this);
}

WindowShape::~WindowShape() {
  g_signal_handler_disconnect(screen_, composited_handler_);
  g_signal_handler_disconnect(content_, draw_handler_);
  if (reveal_timer_) g_source_remove(reveal_timer_);
  if (unmap_timer_) g_source_remove(unmap_timer_);
}

void WindowShape::reveal_after(guint ms) {
  if (reveal_timer_) g_source_remove(reveal_timer_);
  reveal_timer_ = g_timeout_add(
      ms,
      +[](gpointer self) -> gboolean {
        static_cast<WindowShape*>(self)->reveal_timer_ = 0;
        static_cast<WindowShape*>(self)->reveal();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowShape::before_show(bool visible) {
  if (unmap_) {
    // Shown again before its page drew nothing: it stays concealed until
    // the page reports what it draws now.
    unmap_ = nullptr;
    g_source_remove(unmap_timer_);
    unmap_timer_ = 0;
    reveal_after(kRevealWithoutReportMs);
    return;
  }
  if (visible) return;
  if (std::exchange(blank_, false) && gdk_screen_is_composited(screen_)) {
    // Nothing old to show, nor to draw from: the page's first frame of the
    // new showing is on the screen as it comes.
    reveal();
    return;
  }
  conceal();
}

void WindowShape::hide(std::function<void()> unmap) {
  if (unmap_) return;
  unmap_ = std::move(unmap);
  concealed_ = true;
  awaiting_drawing_ = false;
  if (reveal_timer_) {
    g_source_remove(reveal_timer_);
    reveal_timer_ = 0;
  }
  apply();
  if (drawn_nothing_) {
    finish_hide(true);
    return;
  }
  unmap_timer_ = g_timeout_add(
      kUnmapWithoutReportMs,
      +[](gpointer self) -> gboolean {
        static_cast<WindowShape*>(self)->unmap_timer_ = 0;
        static_cast<WindowShape*>(self)->finish_hide(false);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowShape::finish_hide(bool blank) {
  if (unmap_timer_) {
    g_source_remove(unmap_timer_);
    unmap_timer_ = 0;
  }
  auto unmap = std::move(unmap_);
  unmap_ = nullptr;
  blank_ = blank;
  if (unmap) unmap();
}

void WindowShape::conceal() {
  concealed_ = true;
  awaiting_drawing_ = false;
  reveal_after(kRevealWithoutReportMs);
  apply();
}

void WindowShape::set_outline(std::optional<PageOutline> outline) {
  outline_ = outline;
  if (outline) last_drawn_ = outline;
  drawn_nothing_ = !outline;
  if (unmap_) {
    // Going: it goes once the web view holds a frame of nothing.
    if (!outline) finish_hide(true);
    return;
  }
  if (concealed_ && !accelerated_) {
    awaiting_drawing_ = true;
    reveal_after(kRevealWithoutDrawingMs);
  } else if (concealed_) {
    reveal();
  } else {
    apply();
  }
}

void WindowShape::reveal() {
  if (reveal_timer_) {
    g_source_remove(reveal_timer_);
    reveal_timer_ = 0;
  }
  concealed_ = false;
  awaiting_drawing_ = false;
  apply();
}

void WindowShape::apply() {
  CairoRegion shape;  // none: the whole window
  if (!concealed_ && outline_ && !gdk_screen_is_composited(screen_)) {
    shape = outline_region(*outline_, GTK_WINDOW(window_));
  } else if (concealed_ || !gdk_screen_is_composited(screen_)) {
    // Not quite nothing: WebKit stops drawing a page whose window is wholly
    // hidden, so one pixel stays, amid what the page drew last (where it
    // will most likely draw again), or else in the middle; while the window
    // goes, in its corner, where the page draws nothing (over a compositor
    // nothing shows there, where a page that keeps its drawing would show
    // one pixel of it until the window has gone).
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    cairo_rectangle_int_t dot{width / 2, height / 2, 1, 1};
    if (unmap_) {
      dot.x = dot.y = 0;
    } else if (last_drawn_) {
      PixelSpan middle = outline_middle(*last_drawn_, width, height);
      dot.x = middle.left;
      dot.y = middle.y;
    }
    shape.reset(cairo_region_create_rectangle(&dot));
  }
  gtk_widget_shape_combine_region(window_, shape.get());
}

}  // namespace tavik::platform
