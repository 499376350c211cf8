#pragma once
// The program's built-in identity.

#include <string_view>

namespace tavik {

inline constexpr std::string_view kAppIdentifier = "com.tavik.desktop";
inline constexpr std::string_view kProductName = "Tavik";
inline constexpr std::string_view kAppVersion = "0.1.0";
// No public Tavik server exists; the default lies under a reserved domain.
inline constexpr std::string_view kDefaultBackendUrl = "https://api.tavik.example";

}  // namespace tavik
