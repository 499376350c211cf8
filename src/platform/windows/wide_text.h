#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 edge. Ill-formed input
// becomes U+FFFD rather than failing.

#include <string>
#include <string_view>

namespace tavik::platform {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view utf16);

}  // namespace tavik::platform
