#pragma once
// UTF-8 inside, UTF-16 at the Win32 edge, and a Win32 error as a file
// operation's failure.

#include <string>
#include <string_view>

#include "core/io_error.h"
#include "platform/windows/windows_error.h"

namespace tavik::platform {

// Invalid input becomes U+FFFD, as the system converts it.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A Win32 error as a file operation's failure; a missing file or folder is
// reported as one, so that callers can tell absence from failure.
IoError io_error_from_win32(unsigned long code);
IoError last_io_error();

}  // namespace tavik::platform
