#pragma once
// The Win32 helpers of the Windows road tests report a window's text as the
// hex of its UTF-8 bytes, so that any character survives the console.

#include <string>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace tavik::test {

inline std::string utf8_hex(std::wstring_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : platform::to_utf8(text)) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace tavik::test
