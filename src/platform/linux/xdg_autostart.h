#pragma once
// Start at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<name>.desktop (or ~/.config/autostart/...).

#include <filesystem>
#include <functional>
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

// The program that `exe_link` (a /proc/<pid>/exe link) runs, at the path
// where it is installed now. An upgrade in place replaces the file under the
// running program: the link then names the old file with " (deleted)" after
// it, and the new program sits at the old path. Fails when the program's file
// is gone and nothing took its place.
Result<std::filesystem::path, std::string> installed_program(const std::filesystem::path& exe_link);

// Where the program to start is, asked at each enable; or why it is unknown.
using ProgramLocator = std::function<Result<std::filesystem::path, std::string>()>;

class XdgAutostart final : public StartAtLogin {
 public:
  // config_home: nothing when the user has no configuration directory; every
  // call then fails with a clear text.
  XdgAutostart(std::optional<std::filesystem::path> config_home, std::string name, ProgramLocator program);
  // A program at a fixed path.
  XdgAutostart(std::optional<std::filesystem::path> config_home, std::string name, std::filesystem::path program);
  Result<void, std::string> enable() override;
  Result<void, std::string> disable() override;
  Result<bool, std::string> is_enabled() override;

  std::optional<std::filesystem::path> entry_path() const;

 private:
  std::optional<std::filesystem::path> config_home_;
  std::string name_;
  ProgramLocator program_;
};

}  // namespace tavik::platform
