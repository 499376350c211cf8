#pragma once
// The log targets of the engine area.

#include <string_view>

namespace tavik {

inline constexpr std::string_view kEngineLog = "tavik_lib::engine";
// A thread that ends by an exception is the program's concern, not the engine's.
inline constexpr std::string_view kThreadLog = "tavik_lib";

}  // namespace tavik
