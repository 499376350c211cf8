#include "platform/linux/destroyed_windows.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>

#include "core/log.h"
#include "platform/linux/log_targets.h"

namespace tavik::platform {

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

// Set once on the main thread before the hook can run; Xlib calls it on
// whichever thread reads the error.
std::atomic<Display*> own_display{nullptr};
uint32_t own_base = 0, own_mask = 0;     // the ids this client gives its resources
int bad_picture = -1;                    // the RENDER extension's BadPicture, when the server has it
std::array<WireToError, 256> earlier{};  // the hooks that were there before, by error code

bool is_own(const XErrorEvent& e) { return (static_cast<uint32_t>(e.resourceid) & ~own_mask) == own_base; }

// What fails once a window of ours is gone: drawing on it and making pixmaps
// and pictures for it, and then each later use of what could not be made or
// went with the window (the server frees a window's pictures with it). So
// the errors that name one of this client's own windows, pixmaps, graphics
// contexts or pictures pass, and BadDrawable, which drawing on the gone
// window was seen to give with an id that is not one of this client's.
// BadWindow about other clients' windows stays GDK's: it traps the requests
// it makes on them (their attributes, their properties) and wants to hear of
// the failure.
bool is_gone_window(Display* dpy, const XErrorEvent& e) {
  if (dpy != own_display.load()) return false;
  if (e.error_code == BadDrawable) return true;
  bool own_kind =
      e.error_code == BadWindow || e.error_code == BadPixmap || e.error_code == BadGC || e.error_code == bad_picture;
  return own_kind && is_own(e);
}

// Xlib asks this hook whether an error goes on to the error handler before it
// calls whichever handler is set. GDK sets its own handler while it traps
// errors of some requests, and that one ends the process at an error of any
// other request, so a handler of ours in front of GDK's would miss the errors
// that arrive during a trap.
Bool on_wire_error(Display* dpy, XErrorEvent* e, xError* wire) {
  if (is_gone_window(dpy, *e)) {
    // No Xlib call in here: the display is in the middle of reading.
    log::warn(kWindowsLog, "a window was destroyed by another program: X request {} failed on {:#x}",
              static_cast<int>(e->request_code), static_cast<unsigned long>(e->resourceid));
    return False;
  }
  WireToError before = earlier[e->error_code];
  return before ? before(dpy, e, wire) : True;
}

}  // namespace

void let_windows_be_destroyed_elsewhere(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display) || own_display.load()) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(dpy));
  own_base = setup->resource_id_base;
  own_mask = setup->resource_id_mask;
  own_display.store(dpy);
  int render_opcode = 0, render_events = 0, render_errors = 0;
  if (XQueryExtension(dpy, "RENDER", &render_opcode, &render_events, &render_errors)) {
    bad_picture = render_errors + 1;  // BadPictFormat comes first
  }
  for (int code : {BadWindow, BadPixmap, BadGC, BadDrawable, bad_picture}) {
    if (code > 0 && code < static_cast<int>(earlier.size())) earlier[code] = XESetWireToError(dpy, code, on_wire_error);
  }
}

}  // namespace tavik::platform
