/*
 * Turns a Win32 error or HRESULT into the program's error text through the system's message table,
 * trimming the trailing line end and falling back to a fixed text.
 */
#include "platform/windows/windows_error.h"

#include <windows.h>

#include <cstdint>

#include <fmt/format.h>

#include "platform/windows/wide_text.h"

namespace tavik::platform {

std::string windows_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the system has no message, FormatMessageW leaves buffer null, so the message stays empty.
  std::wstring message(buffer ? buffer : L"", buffer ? length : 0);
  if (buffer) LocalFree(buffer);
  // The system's messages end with a line break.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.pop_back();
  // A set high bit marks a failure HRESULT and makes the number negative: 0x80070005 becomes
  // -2147024891.
  auto signed_code = static_cast<int32_t>(static_cast<uint32_t>(code));
  std::string text = to_utf8(message);
  if (text.empty()) text = signed_code < 0 ? fmt::format("HRESULT 0x{:08X}", static_cast<uint32_t>(code)) : "Unknown error";
  return fmt::format("{} (os error {})", text, signed_code);
}

}  // namespace tavik::platform
