#pragma once
// The page's background (--color-bg of ui/src/style.css) in each colour
// scheme, for the shell to paint before the page has drawn.

#include "platform/desktop_shell.h"

namespace tavik {

inline constexpr platform::SchemeColours kPageBackground{{0xea, 0xf4, 0xf7}, {0x10, 0x18, 0x1c}};

}  // namespace tavik
