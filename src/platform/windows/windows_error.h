#pragma once
// The program's one form for an operating system failure on Windows.

#include <string>

namespace tavik::platform {

// "{message} (os error {code})": the system's message for a Win32 error code
// (GetLastError) or an HRESULT, without its line end, then the code in
// decimal as a signed 32-bit number, so that an HRESULT shows negative
// (E_ACCESSDENIED: "(os error -2147024891)") and a Win32 code as it is. A
// code the system has no message for shows as "Unknown error", or as
// "HRESULT 0x88890004" when it is a failure HRESULT (the audio client's own
// codes have no text in the system's table).
std::string windows_error_text(unsigned long code);

}  // namespace tavik::platform
