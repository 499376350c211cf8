#pragma once
// GLib, GTK and WebKit messages of this process go through the program's
// logger under targets "glib::<domain>", so the default filter keeps them out.

namespace tavik::platform {

void route_glib_log();

}  // namespace tavik::platform
