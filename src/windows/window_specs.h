#pragma once
// The three windows of the program.

#include <string_view>

namespace tavik {

struct WindowSpec {
  std::string_view label;
  std::string_view title;
  double width;  // inner size in logical pixels
  double height;
};

inline constexpr WindowSpec kSettingsWindow{"settings", "Tavik Settings", 460, 590};
inline constexpr WindowSpec kOnboardingWindow{"onboarding", "Welcome to Tavik", 520, 490};
inline constexpr WindowSpec kIndicatorWindow{"indicator", "Tavik", 480, 96};

}  // namespace tavik
