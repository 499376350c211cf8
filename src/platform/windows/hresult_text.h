#pragma once
// How a failed system call is shown: "{message} (os error {code})", the
// system's text for an HRESULT, then the code as a signed 32-bit number
// (E_ACCESSDENIED shows as "(os error -2147024891)").

#include <windows.h>

#include <string>

namespace tavik::platform {

std::string hresult_text(HRESULT hr);

}  // namespace tavik::platform
