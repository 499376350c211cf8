#include "platform/windows/shell_link_opener.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <fmt/format.h>

#include "platform/windows/facilities.h"
#include "platform/windows/wide.h"

namespace tavik::platform {

Result<std::wstring, std::string> shell_address(std::string_view url) {
  if (!is_web_address(url)) return Err(std::string("only http and https addresses are opened"));
  std::string address;
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return Err(std::string("the address holds a control character"));
    if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '`') {
      address += fmt::format("%{:02X}", byte);
    } else {
      address += c;
    }
  }
  return to_wide(address);
}

ShellLinkOpener::ShellLinkOpener(Launch launch) : launch_(std::move(launch)) {}

Result<void, std::string> ShellLinkOpener::open(std::string_view url) {
  auto address = shell_address(url);
  if (!address) return Err(std::move(address).error());
  return launch_(*address);
}

Result<void, std::string> shell_execute_open(const std::wstring& address) {
  // Shell handlers may use COM; a thread that has it already keeps its own.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HINSTANCE result = ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  DWORD error = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return {};
  // ShellExecuteW answers 32 or less on failure; the thread's error says why.
  if (error == ERROR_SUCCESS) error = code == 0 ? ERROR_OUTOFMEMORY : static_cast<DWORD>(code);
  return Err(fmt::format("no browser could be started: {}", windows_error_text(error)));
}

std::unique_ptr<LinkOpener> create_shell_execute_link_opener() {
  return std::make_unique<ShellLinkOpener>(shell_execute_open);
}

}  // namespace tavik::platform
