#pragma once
// How a failed COM call is shown: the program's one form for an operating
// system failure (windows_error.h), the HRESULT as a signed 32-bit number
// (E_ACCESSDENIED shows as "(os error -2147024891)").

#include <windows.h>

#include <string>

#include "platform/windows/windows_error.h"

namespace tavik::platform {

inline std::string hresult_text(HRESULT hr) { return windows_error_text(static_cast<DWORD>(hr)); }

}  // namespace tavik::platform
