#pragma once
// The log target of the windows, the indicator and the tray.

#include <string_view>

namespace tavik {

inline constexpr std::string_view kWindowsLog = "tavik_lib::windows";

}  // namespace tavik
