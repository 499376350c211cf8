#pragma once
// A Win32 error as a file operation's failure; its text is windows_error.h's,
// UTF-8/UTF-16 conversion wide_text.h's.

#include <string>
#include <string_view>

#include "core/io_error.h"
#include "platform/windows/windows_error.h"

namespace tavik::platform {

// A Win32 error as a file operation's failure; a missing file or folder is
// reported as one, so that callers can tell absence from failure, and a
// sharing or lock violation as a file in use.
IoError io_error_from_win32(unsigned long code);
IoError last_io_error();

}  // namespace tavik::platform
