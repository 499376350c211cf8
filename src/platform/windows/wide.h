#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 edge, and the text of a Win32
// error code: one copy of each, in wide_text.h and windows_error.h.

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_error.h"
