#pragma once
// The log targets of the Windows platform layer, the same as the Linux one's:
// each facility logs under the target of the program part it serves.

#include <string_view>

namespace tavik::platform {

inline constexpr std::string_view kInstanceLog = "tavik_lib::instance";
inline constexpr std::string_view kTrayLog = "tavik_lib::windows";
inline constexpr std::string_view kShellLog = "tavik_shell";
// What the user must hear of: the default filter shows the program's own targets.
inline constexpr std::string_view kWindowsLog = "tavik_lib::windows";

}  // namespace tavik::platform
