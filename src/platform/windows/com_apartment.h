#pragma once
// COM on the calling thread, for as long as the thread runs: the thread joins
// a single-threaded apartment on its first use of the audio layer, or keeps
// the apartment it is already in (of either kind), and leaves it when it ends.

#include <windows.h>

namespace tavik::platform {

// S_OK once the thread is in an apartment; else the failure of CoInitializeEx.
HRESULT enter_com_on_this_thread();

}  // namespace tavik::platform
