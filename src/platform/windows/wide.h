#pragma once
// UTF-8 inside the program, UTF-16 at the Windows API's edge.

#include <string>
#include <string_view>

namespace tavik::platform {

// Ill-formed UTF-8 comes out with U+FFFD in its place.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates come out as U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace tavik::platform
