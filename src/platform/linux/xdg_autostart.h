#pragma once
// Start at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<name>.desktop (or ~/.config/autostart/...).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/start_at_login.h"

namespace tavik::platform {

// The Exec value that runs this program without arguments, quoted and
// escaped as desktop entries require.
std::string desktop_exec_value(const std::filesystem::path& program);
// The whole entry file.
std::string autostart_entry(std::string_view name, const std::filesystem::path& program);

// False for an entry that the desktop has switched off ("Hidden=true" or
// "X-GNOME-Autostart-enabled=false" in its main group).
bool autostart_entry_active(std::string_view entry);

class XdgAutostart final : public StartAtLogin {
 public:
  // config_home: nothing when the user has no configuration directory; every
  // call then fails with a clear text.
  XdgAutostart(std::optional<std::filesystem::path> config_home, std::string name,
               std::optional<std::filesystem::path> program);
  Result<void, std::string> enable() override;
  Result<void, std::string> disable() override;
  Result<bool, std::string> is_enabled() override;

  std::optional<std::filesystem::path> entry_path() const;

 private:
  std::optional<std::filesystem::path> config_home_;
  std::string name_;
  std::optional<std::filesystem::path> program_;
};

}  // namespace tavik::platform
