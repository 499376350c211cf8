#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 edge.

#include <string>
#include <string_view>

namespace tavik::platform {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// "{message} (os error {code})": the system's text for a Win32 error code.
std::string windows_error_text(unsigned long code);

}  // namespace tavik::platform
