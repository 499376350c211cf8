#pragma once
// The tray icon "main" and its menu: the push-to-talk hint, "Settings…" and
// "Quit Tavik".

#include <memory>
#include <string>
#include <string_view>

#include "platform/app_shell.h"
#include "platform/tray_icon.h"

namespace tavik {

// The hint item, kept so that a changed key shows in the menu at once.
class TrayHintItem {
 public:
  explicit TrayHintItem(std::shared_ptr<TrayIcon> tray) : tray_(std::move(tray)) {}
  void set_hotkey(std::string_view hotkey_id);

 private:
  std::shared_ptr<TrayIcon> tray_;
};

// "Hold {} to talk" with the key's label.
std::string tray_hint_text(std::string_view hotkey_id);

TraySpec tray_spec(std::shared_ptr<AppShell> shell, std::string_view hotkey_id);

// Creates the tray for the loaded key; the error is the platform's text.
Result<std::shared_ptr<TrayHintItem>, std::string> create_tray(const TrayFactory& factory,
                                                               std::shared_ptr<AppShell> shell,
                                                               std::string_view hotkey_id);

void on_tray_menu(AppShell& shell, std::string_view id);

}  // namespace tavik
