/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page functions, and turns a system error
 * code into readable text. Each conversion first asks for the output length, then converts into a
 * string of exactly that size.
 */
#include "platform/windows/wide.h"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/owners.h"

namespace tavik::platform {

std::wstring to_wide(std::string_view utf8) {
  // Empty input returns early, because the conversion call treats a zero input length as an error.
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The result is always the message followed by the code, as in "<message> (os error 5)"; when the
// system has no text for the code, it is "error 5 (os error 5)".
std::string windows_error_text(unsigned long code) {
  wchar_t* raw = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, and the owner gives it back
  // when this function returns.
  LocalOwned owner(raw);
  std::wstring_view text = n ? std::wstring_view(raw, n) : std::wstring_view();
  // The system's messages end with a line break.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string message = text.empty() ? fmt::format("error {}", code) : to_utf8(text);
  return fmt::format("{} (os error {})", message, code);
}

}  // namespace tavik::platform
