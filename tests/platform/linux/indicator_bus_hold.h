#pragma once
// Stands between libayatana-appindicator and GIO in a test process: the
// library's g_bus_get and g_bus_watch_name calls reach GIO through this
// file's definitions (the executable's symbols come first), so a test can
// see when the library got its session bus, and can hold that back until the
// library has seen the StatusNotifier watcher: the order in which, now and
// then, the library never registers its item. Calls from anywhere else pass
// straight through. Main thread only.

namespace tavik::test {

// The library's next bus fetch is handed over only after its watcher-appeared
// handler has run.
void hold_indicator_bus_until_watcher_seen();

// How many of the library's bus fetches have been handed to it.
int indicator_buses_delivered();

}  // namespace tavik::test
