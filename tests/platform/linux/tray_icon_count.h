#pragma once
// What a user would count in the notification area: the program's legacy
// (XEmbed) icons, found by their WM_CLASS on the X display, and the items a
// StatusNotifier watcher holds. Read over connections of their own (XCB
// returns errors as values: a window may go while the tree is walked).
// Any thread.

#include <string>
#include <vector>

namespace tavik::test {

struct LegacyIcon {
  unsigned long window = 0;
  unsigned long parent = 0;  // the root while not docked
  bool viewable = false;
  int x = 0, y = 0;  // on the root
  int width = 0, height = 0;
};

// Every window of instance "tavik-tray" (the legacy icon's) on `display`, docked or not.
std::vector<LegacyIcon> legacy_icons(const std::string& display);

// Those of them docked into a tray: inside another window, mapped, with a size.
std::vector<LegacyIcon> docked_legacy_icons(const std::string& display);

// The watcher's RegisteredStatusNotifierItems on the bus at `bus_address`;
// nothing when no watcher answers.
std::vector<std::string> registered_items(const std::string& bus_address);

// The menu the program's StatusNotifierItem exports (the first name on the
// bus of the form org.kde.StatusNotifierItem-*, watcher or not), read with
// com.canonical.dbusmenu.GetLayout: each entry's label, "---" for a
// separator, " (disabled)" after a disabled one; nothing when no item
// answers. Not from the item's own thread: the call waits for its answer.
std::vector<std::string> item_menu(const std::string& bus_address);

// Whether a tray manager owns _NET_SYSTEM_TRAY_S0 on `display`.
bool tray_manager_present(const std::string& display);

// Whether org.kde.StatusNotifierWatcher has an owner on the bus at `bus_address`.
bool watcher_present(const std::string& bus_address);

}  // namespace tavik::test
