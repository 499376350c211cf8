#pragma once
// Texts for Win32 error codes, in the program's one form for an operating
// system failure.

#include <string>

namespace tavik::platform {

// "{message} (os error {code})": the system's message for a Win32 error code
// (GetLastError), without its line end, then the code in decimal.
std::string windows_error_text(unsigned long code);

}  // namespace tavik::platform
