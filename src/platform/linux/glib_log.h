#pragma once
// GLib, GTK, GDK and WebKit messages of this process go through the
// program's logger. Warnings and criticals (a toolkit's way of saying that
// something went wrong) are warnings of the windows' own target, so the
// default filter shows them; informational messages stay under
// "glib::<domain>", which it hides.

namespace tavik::platform {

void route_glib_log();

}  // namespace tavik::platform
