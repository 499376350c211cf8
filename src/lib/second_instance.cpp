/*
 * Brings up the settings window, whatever the launch's arguments or directory.
 */
#include "lib/second_instance.h"

#include "windows/show_window.h"

namespace tavik {

void on_second_instance(AppShell& shell, const std::vector<std::string>&, const std::string&) {
  show_window(shell, kSettingsWindow);
}

}  // namespace tavik
