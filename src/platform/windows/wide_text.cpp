/*
 * Converts text between UTF-8 and UTF-16 in two passes: the first call measures the output, and
 * the second fills a string of exactly that length.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace tavik::platform {

std::wstring to_wide(std::string_view utf8) {
  // Empty input returns early, because a zero input length makes the conversion calls fail.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace tavik::platform
