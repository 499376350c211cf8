/*
 * Describes the tray icon "main" as a TraySpec, builds it through a caller-supplied factory and
 * routes menu clicks. The hint row's text comes from tray_hint_text both when the spec is built
 * and later through TrayHintItem::set_hotkey, which rewrites the item with id "hint" on the kept
 * TrayIcon. The menu callback owns a copy of the shell pointer.
 */
#include "windows/tray.h"

#include <fmt/format.h>

#include "engine/hotkey_ids.h"
#include "windows/show_window.h"
#include "windows/tray_icon_pixels.h"

namespace tavik {

std::string tray_hint_text(std::string_view hotkey_id) {
  return fmt::format("Hold {} to talk", hotkey_label(hotkey_id));
}

void TrayHintItem::set_hotkey(std::string_view hotkey_id) { tray_->set_item_text("hint", tray_hint_text(hotkey_id)); }

TraySpec tray_spec(std::shared_ptr<AppShell> shell, std::string_view hotkey_id) {
  TraySpec spec;
  spec.id = "main";
  spec.rgba = tray_icon_rgba();
  spec.width = kTrayIconSize;
  spec.height = kTrayIconSize;
  spec.tooltip = "Tavik";
  // The rows keep this order; the empty-id row sits between the hint and the two actions, and the
  // hint is the only row whose first flag is false.
  spec.menu = {
      {"hint", tray_hint_text(hotkey_id), false, false},
      {"", "", true, true},
      {"settings", "Settings\u2026", true, false},
      {"quit", "Quit Tavik", true, false},
  };
  // The shell outlives the tray: both live until the process ends.
  spec.on_menu = [shell = std::move(shell)](const std::string& id) { on_tray_menu(*shell, id); };
  return spec;
}

Result<std::shared_ptr<TrayHintItem>, std::string> create_tray(const TrayFactory& factory,
                                                               std::shared_ptr<AppShell> shell,
                                                               std::string_view hotkey_id) {
  // A factory error is passed on unchanged; on success the icon is wrapped so later code can only
  // change the hint text.
  auto tray = factory(tray_spec(std::move(shell), hotkey_id));
  if (!tray) return Err(std::move(tray).error());
  return std::make_shared<TrayHintItem>(std::move(tray).value());
}

// Any other id, the hint and the separator included, is ignored.
void on_tray_menu(AppShell& shell, std::string_view id) {
  if (id == "quit") {
    shell.exit(0);
  } else if (id == "settings") {
    show_window(shell, kSettingsWindow);
  }
}

}  // namespace tavik
