// Prints what a user would count in the notification area of $DISPLAY and
// the session bus of $DBUS_SESSION_BUS_ADDRESS, for measuring scripts:
//   <items the watcher holds> <legacy icons docked> <legacy icon windows>
//   <1 when a tray manager is there> <1 when a StatusNotifier watcher is>
// or, given --menu, the entries of the program's exported menu, one a line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/tray_icon_count.h"

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!display || !bus) {
    std::fprintf(stderr, "DISPLAY and DBUS_SESSION_BUS_ADDRESS must be set\n");
    return 2;
  }
  if (argc > 1 && std::strcmp(argv[1], "--menu") == 0) {
    for (const auto& entry : tavik::test::item_menu(bus)) std::printf("%s\n", entry.c_str());
    return 0;
  }
  std::printf("%zu %zu %zu %d %d\n", tavik::test::registered_items(bus).size(),
              tavik::test::docked_legacy_icons(display).size(), tavik::test::legacy_icons(display).size(),
              int(tavik::test::tray_manager_present(display)), int(tavik::test::watcher_present(bus)));
  return 0;
}
