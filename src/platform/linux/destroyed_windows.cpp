#include "platform/linux/destroyed_windows.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include <atomic>

#include "core/log.h"
#include "platform/linux/log_targets.h"

namespace tavik::platform {

namespace {

// Set once on the main thread before the handler can run; Xlib calls the
// handler on whichever thread reads the error.
std::atomic<Display*> own_display{nullptr};
uint32_t own_base = 0, own_mask = 0;  // the ids this client gives its resources
XErrorHandler gdk_handler = nullptr;

// BadWindow about other clients' windows stays GDK's: it traps the requests
// it makes on them (their attributes, their properties) and wants to hear of
// the failure. Drawing on the gone window (CopyArea, CreatePixmap) was seen
// to fail with BadDrawable naming an id that is not one of this client's.
bool is_gone_window(Display* dpy, const XErrorEvent& e) {
  if (dpy != own_display.load()) return false;
  if (e.error_code == BadDrawable) return true;
  return e.error_code == BadWindow && (static_cast<uint32_t>(e.resourceid) & ~own_mask) == own_base;
}

int on_x_error(Display* dpy, XErrorEvent* e) {
  if (is_gone_window(dpy, *e)) {
    // No Xlib call in here: the display is in the middle of a request.
    log::warn(kWindowsLog, "window {:#x} was destroyed by another program (X request {} failed on it)",
              static_cast<unsigned long>(e->resourceid), static_cast<int>(e->request_code));
    return 0;
  }
  return gdk_handler ? gdk_handler(dpy, e) : 0;
}

}  // namespace

void let_windows_be_destroyed_elsewhere(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display) || own_display.load()) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(dpy));
  own_base = setup->resource_id_base;
  own_mask = setup->resource_id_mask;
  own_display.store(dpy);
  gdk_handler = XSetErrorHandler(on_x_error);
}

}  // namespace tavik::platform
