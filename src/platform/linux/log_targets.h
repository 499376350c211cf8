#pragma once
// The log targets of the Linux platform layer. Each facility logs under the
// target of the program part it serves, so that one filter covers both.

#include <string_view>

namespace tavik::platform {

inline constexpr std::string_view kShellLog = "tavik_shell";
// What the user must hear of: the default filter shows the program's own targets.
inline constexpr std::string_view kWindowsLog = "tavik_lib::windows";
inline constexpr std::string_view kInstanceLog = "tavik_lib::instance";
inline constexpr std::string_view kAudioLog = "tavik_lib::audio::capture";
inline constexpr std::string_view kKeyboardLog = "tavik_lib::engine";
inline constexpr std::string_view kPlatformLog = "tavik_lib::platform";
inline constexpr std::string_view kPathsLog = "tavik_lib";

}  // namespace tavik::platform
