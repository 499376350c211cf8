#pragma once
// The log targets of the commands.

#include <string_view>

namespace tavik {

inline constexpr std::string_view kCommandsLog = "tavik_lib::commands";
// The keyboard-access setup run.
inline constexpr std::string_view kSetupLog = "tavik_lib::setup";

}  // namespace tavik
