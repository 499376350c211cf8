#pragma once
// Start at login through the per-user Run key: the value <name> under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holds the quoted path
// of the running executable, without arguments.

#include <string>

#include "platform/start_at_login.h"

namespace tavik::platform {

inline constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The path of the running executable; empty when the system cannot tell.
std::wstring running_executable_path();

// The command the Run value holds for that executable.
std::wstring run_value_command(const std::wstring& program);

class RunKeyStartAtLogin final : public StartAtLogin {
 public:
  explicit RunKeyStartAtLogin(std::string name);
  Result<void, std::string> enable() override;
  Result<void, std::string> disable() override;
  // An entry is there when the value exists, whatever it holds.
  Result<bool, std::string> is_enabled() override;

 private:
  std::wstring name_;
};

}  // namespace tavik::platform
