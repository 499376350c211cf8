#pragma once
// Another X client may destroy a window of this program at any moment
// (`xdotool windowclose`, `xkill -id`). Until the news reaches GTK, GTK and
// WebKit go on using the window, and GDK ends the process at the first
// request that fails on it. After this call such failures (BadDrawable, and
// errors about a window, pixmap, graphics context or picture this program
// made) are logged and pass; every other X error still reaches GDK's
// handler. GTK then treats the destruction as a close of the window. Main
// thread, after GTK is initialised; does nothing when the display is not an
// X display.

#include <gdk/gdk.h>

namespace tavik::platform {

void let_windows_be_destroyed_elsewhere(GdkDisplay* display);

}  // namespace tavik::platform
