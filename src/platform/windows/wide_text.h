#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 API's edge. Ill-formed input
// converts with U+FFFD in place of what cannot be read.

#include <string>
#include <string_view>

namespace tavik::platform {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace tavik::platform
