/*
 * Turns start at login on and off by writing or deleting one value under the current user's Run
 * key that holds the running executable's quoted path; the value's presence, of any type, counts
 * as enabled.
 */
#include "platform/windows/run_key.h"

#include <windows.h>

#include "platform/windows/facilities.h"
#include "platform/windows/owners.h"
#include "platform/windows/wide.h"

namespace tavik::platform {

std::wstring running_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  // Starting at MAX_PATH, 260, the buffer doubles while the path fills it: 520, 1040 and so on;
  // once a buffer of 32768 or more is filled, the result is empty.
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A path that filled the buffer may have been cut: try a bigger one.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// The quotes keep a path that contains spaces from being split.
std::wstring run_value_command(const std::wstring& program) { return L"\"" + program + L"\""; }

RunKeyStartAtLogin::RunKeyStartAtLogin(std::string name) : name_(to_wide(name)) {}

Result<void, std::string> RunKeyStartAtLogin::enable() {
  std::wstring program = running_executable_path();
  if (program.empty()) return Err(std::string("the path of the running program is unknown"));
  HKEY raw = nullptr;
  // Creates the Run key if it is missing; only the right to set values is asked for.
  LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) return Err(windows_error_text(static_cast<DWORD>(rc)));
  KeyOwned key(raw);
  std::wstring command = run_value_command(program);
  // The size counts bytes including the terminating zero: 10 characters take 22.
  rc = ::RegSetValueExW(key.get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return Err(windows_error_text(static_cast<DWORD>(rc)));
  return {};
}

Result<void, std::string> RunKeyStartAtLogin::disable() {
  HKEY raw = nullptr;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_SET_VALUE, &raw);
  // A missing key or value counts as already disabled.
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc != ERROR_SUCCESS) return Err(windows_error_text(static_cast<DWORD>(rc)));
  KeyOwned key(raw);
  rc = ::RegDeleteValueW(key.get(), name_.c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return Err(windows_error_text(static_cast<DWORD>(rc)));
  return {};
}

Result<bool, std::string> RunKeyStartAtLogin::is_enabled() {
  // No type filter and no buffer: this asks only whether the value exists.
  LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, name_.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS) return true;
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  return Err(windows_error_text(static_cast<DWORD>(rc)));
}

std::unique_ptr<StartAtLogin> create_run_key_start_at_login(std::string name) {
  return std::make_unique<RunKeyStartAtLogin>(std::move(name));
}

}  // namespace tavik::platform
