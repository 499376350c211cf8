#include <windows.h>

#include "platform/windows/text.h"

#include <fmt/format.h>

#include "platform/windows/owners.h"
#include "platform/windows/wide_text.h"

namespace tavik::platform {

std::string win32_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  LocalOwned owner(buffer);
  std::wstring_view text(buffer ? buffer : L"", n);
  // The system's texts end in a full stop and a line break.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.remove_suffix(1);
  std::string message = text.empty() ? fmt::format("error {}", code) : to_utf8(text);
  return fmt::format("{} (os error {})", message, code);
}

IoError io_error_from_win32(unsigned long code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return IoError::os(ENOENT);
  return IoError::text(win32_error_text(code));
}

IoError last_io_error() { return io_error_from_win32(GetLastError()); }

}  // namespace tavik::platform
