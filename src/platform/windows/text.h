#pragma once
// The system's error texts, and a Win32 error as a file operation's failure.
// UTF-8/UTF-16 conversion is wide_text.h's.

#include <string>
#include <string_view>

#include "core/io_error.h"

namespace tavik::platform {

// "{message} (os error {code})" for a Win32 error code (GetLastError()).
std::string win32_error_text(unsigned long code);

// A Win32 error as a file operation's failure; a missing file or folder is
// reported as one, so that callers can tell absence from failure.
IoError io_error_from_win32(unsigned long code);
IoError last_io_error();

}  // namespace tavik::platform
