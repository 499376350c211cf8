#pragma once
// The log targets of start-up and the application.

#include <string_view>

namespace tavik {

inline constexpr std::string_view kLibLog = "tavik_lib";
inline constexpr std::string_view kImageLog = "tavik_lib::image";

}  // namespace tavik
